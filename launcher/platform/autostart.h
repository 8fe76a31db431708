#pragma once

// The registration that starts the launcher when the user logs on. Best effort: failures are
// silent, and an unreadable registration counts as absent.
bool autostartOn();
void setAutostart(bool on);
