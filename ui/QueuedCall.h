// Runs a function on the thread of a context object through Qt's event queue,
// as a queued connection does, and returns at once.
//
// The function object is handed over inside Qt, whose locks the thread checker
// cannot see; one lock taken on both sides of the hand-over makes it visible,
// so a message sent from a core thread to a window is not reported as a race.
#pragma once
#include <functional>

class QObject;

void QueueCall(QObject* context, std::function<void()> fn);
