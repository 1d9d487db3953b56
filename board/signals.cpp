/*
 * Holds a wire's level and tells the registered listeners, in order of registration, when it
 * changes; a level can also be set to give way to another at a given time.
 */
#include "board/signals.h"

namespace board {

void Signal::change(char level, uint64_t t)
{
    // An earlier setUntil may have run out by now, so its level at t is settled before the
    // comparison below.
    if (until_ != 0) {
        level_ = levelAt(t);
        until_ = 0;
    }
    if (level == level_) {
        return;
    }
    level_ = level;
    for (int i = 0; i < count_; i++) {
        listeners_[i]->changed(*this, t);
    }
}

void Signal::setUntil(char level, uint64_t t, uint64_t until, char after)
{
    level_ = level;
    until_ = until;
    after_ = after;
    for (int i = 0; i < count_; i++) {
        listeners_[i]->changed(*this, t);
    }
}

void Signal::pulse(uint64_t t)
{
    // Lowered without telling the listeners, so that the '1' that follows differs even if the wire
    // was high.
    level_ = '0';
    set('1', t);
    level_ = '0';
}

void Signal::listen(SignalListener *listener)
{
    if (count_ < MAX_LISTENERS) {
        listeners_[count_++] = listener;
    }
}

void Signal::unlisten(SignalListener *listener)
{
    int kept = 0;
    // Closing the gaps keeps the remaining listeners in their order.
    for (int i = 0; i < count_; i++) {
        if (listeners_[i] != listener) {
            listeners_[kept++] = listeners_[i];
        }
    }
    for (int i = kept; i < count_; i++) {
        listeners_[i] = nullptr;
    }
    count_ = kept;
}

} // namespace board
