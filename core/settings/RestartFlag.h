// The application's restart flag: set when the program is about to close
// and start again, so that loops over patients and views stop redrawing.
#pragma once

bool IsRestartFlagSet();
void SetRestartFlag(int on);
