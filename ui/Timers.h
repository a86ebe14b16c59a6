// Timers of the windows.
#pragma once
#include <QTimer>

// Connects `slot` of `receiver` to the timer and starts it to fire every
// `ms` milliseconds.
template <class Receiver, class Slot>
void StartRepeating(QTimer& timer, int ms, Receiver* receiver, Slot slot) {
  timer.setInterval(ms);
  QObject::connect(&timer, &QTimer::timeout, receiver, slot);
  timer.start();
}
