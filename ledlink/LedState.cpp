/*
 * Builds the state on the first call; later calls return that same object.
 */
#include "LedState.h"

LedState& led_state() {
  static LedState state;
  return state;
}
