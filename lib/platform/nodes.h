// Pins beyond the board's own: devices such as port expanders that answer to
// a range of pin numbers from a base given at their set-up.
#ifndef PLATFORM_NODES_H
#define PLATFORM_NODES_H

namespace platform {

class PinNode {
public:
    PinNode(int base, int count) : base_(base), count_(count) {}
    virtual ~PinNode() = default;
    PinNode(const PinNode &) = delete;
    PinNode &operator=(const PinNode &) = delete;

    int base() const { return base_; }
    bool owns(int pin) const { return pin >= base_ && pin < base_ + count_; }

    // offset is the pin number less the base.
    virtual void pinMode(int offset, int mode) = 0;
    virtual void digitalWrite(int offset, int value) = 0;
    virtual int digitalRead(int offset) = 0;

private:
    int base_;
    int count_;
};

// Registers a node; false when the table is full or its pins overlap another's.
bool addNode(PinNode *node, int count);
PinNode *findNode(int pin);
// Forgets every node (the objects stay with their owners).
void clearNodes();

} // namespace platform

#endif
