/*
 * Keeps the nodes in registration order and finds a pin's owner by linear search, which find()
 * skips for pins below the lowest base.
 */
#include "platform/nodes.h"

namespace platform {

bool NodeTable::add(PinNode *node)
{
    if (count_ == MAX_NODES) {
        return false;
    }
    for (int i = 0; i < count_; i++) {
        for (int pin = node->base(); pin < node->base() + node->count(); pin++) {
            if (nodes_[i]->owns(pin)) {
                return false;
            }
        }
    }
    nodes_[count_++] = node;
    // find() rejects pins below lowest_, so it must follow every lower base.
    if (node->base() < lowest_) {
        lowest_ = node->base();
    }
    return true;
}

PinNode *NodeTable::search(int pin) const
{
    for (int i = 0; i < count_; i++) {
        if (nodes_[i]->owns(pin)) {
            return nodes_[i];
        }
    }
    return nullptr;
}

} // namespace platform
