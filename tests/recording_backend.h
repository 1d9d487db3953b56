// A back end that records every call made through the layer and answers
// digitalRead from a script: for checking a driver's exact sequence.
#ifndef TESTS_RECORDING_BACKEND_H
#define TESTS_RECORDING_BACKEND_H

#include <cstdint>
#include <string>
#include <vector>

struct Call {
    std::string name; // pinMode, digitalWrite, digitalRead, delayMicroseconds, delay
    int pin;
    int value;
    bool operator==(const Call &other) const
    {
        return name == other.name && pin == other.pin && value == other.value;
    }
};

struct Recording {
    std::vector<Call> calls;
    std::vector<int> reads; // levels digitalRead returns, in order; LOW after the last
    size_t nextRead = 0;
    // The thread stalls this long after call number stallAfter (1-based), as
    // pre-emption would.
    size_t stallAfter = 0;
    uint64_t stallNs = 0;
    // For a device model hung on the pins: the device time each call takes,
    // delay() passing its time too, and each write told with its time.
    uint64_t callNs = 0;
    bool delaysPass = false;
    void (*onWrite)(void *context, int pin, int value, uint64_t t) = nullptr;
    void *writeContext = nullptr;
};

Recording &recording();

#endif
