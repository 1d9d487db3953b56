#include "platform/nodes.h"

namespace platform {

namespace {

constexpr int MAX_NODES = 16;
PinNode *nodes[MAX_NODES];
int nodeCount;

} // namespace

bool addNode(PinNode *node, int count)
{
    if (nodeCount == MAX_NODES) {
        return false;
    }
    for (int i = 0; i < nodeCount; i++) {
        for (int pin = node->base(); pin < node->base() + count; pin++) {
            if (nodes[i]->owns(pin)) {
                return false;
            }
        }
    }
    nodes[nodeCount++] = node;
    return true;
}

PinNode *findNode(int pin)
{
    for (int i = 0; i < nodeCount; i++) {
        if (nodes[i]->owns(pin)) {
            return nodes[i];
        }
    }
    return nullptr;
}

void clearNodes()
{
    nodeCount = 0;
}

} // namespace platform
