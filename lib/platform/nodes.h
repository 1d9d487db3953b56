// Pins beyond the board's own: devices such as port expanders that answer to
// a range of pin numbers from a base given at their set-up.
#ifndef PLATFORM_NODES_H
#define PLATFORM_NODES_H

#include <climits>

namespace platform {

class PinNode {
public:
    PinNode(int base, int count) : base_(base), count_(count) {}
    virtual ~PinNode() = default;
    PinNode(const PinNode &) = delete;
    PinNode &operator=(const PinNode &) = delete;

    int base() const { return base_; }
    int count() const { return count_; }
    bool owns(int pin) const { return pin >= base_ && pin < base_ + count_; }

    // offset is the pin number less the base.
    virtual void pinMode(int offset, int mode) = 0;
    virtual void digitalWrite(int offset, int value) = 0;
    virtual int digitalRead(int offset) = 0;

private:
    int base_;
    int count_;
};

// The registered nodes; the objects belong to whoever registered them.
class NodeTable {
public:
    // False when the table is full or the node's pins overlap another's.
    bool add(PinNode *node);
    // The board's own pins lie below every node's: their calls pass here
    // with one comparison.
    PinNode *find(int pin) const { return pin < lowest_ ? nullptr : search(pin); }

private:
    PinNode *search(int pin) const;

    static constexpr int MAX_NODES = 16;
    PinNode *nodes_[MAX_NODES] = {};
    int count_ = 0;
    int lowest_ = INT_MAX; // the lowest base of the nodes
};

} // namespace platform

#endif
