/*
 * Builds the layer's single state object on first use and answers lookups in it. The node table
 * holds pointers into the expander slots, so both sit in that one object and are destroyed
 * together.
 */
#include "platform/platform.h"

#include "platform/backend.h"
#include "platform/messages.h"

namespace platform {

namespace {

std::optional<Platform> instance;

} // namespace

Platform &state()
{
    if (!instance) {
        instance.emplace();
    }
    return *instance;
}

void reset()
{
    instance.reset();
    forgetWhatWasSaid();
    backend::reset();
}

void busOnly()
{
    state().busReady = true;
}

bool Platform::pinExists(int pin) const
{
    // Node pins answer even before ready is set; on-board pins need it.
    return nodes.find(pin) != nullptr || (ready && backend::hasPin(pin));
}

Pcf8574Node *Platform::addExpander(int base, int address)
{
    for (std::optional<Pcf8574Node> &slot : expanders) {
        if (!slot) {
            slot.emplace(base, address);
            // The table stores the slot's address, so the slot is filled first and emptied again
            // if the table refuses it.
            if (!nodes.add(&*slot)) {
                slot.reset();
                return nullptr;
            }
            return &*slot;
        }
    }
    return nullptr;
}

Pcf8574Node *Platform::expanderOf(int pin)
{
    for (std::optional<Pcf8574Node> &slot : expanders) {
        if (slot && slot->owns(pin)) {
            return &*slot;
        }
    }
    return nullptr;
}

Display *Platform::display(int fd)
{
    if (fd < 0 || fd >= MAX_DISPLAYS || !displays[static_cast<size_t>(fd)]) {
        return nullptr;
    }
    return &*displays[static_cast<size_t>(fd)];
}

} // namespace platform
