#pragma once

class TPigeonpostForm;

// Hooks for the end-to-end tests, in Debug builds only. They run the program without a display
// server, where no mouse or key reaches the window's commands. Each hook is
// read from one environment variable once the window is up, does nothing
// when that is unset, logs that it ran, and does only what a user can do in
// the window:
//   PIGEONPOST_TEST_SEND=<text>         types the message and presses "Send
//                                        message" (to the checked computers);
//   PIGEONPOST_TEST_SCAN=<start>-<stop> opens "Add computers from...", enters
//                                        the IP range and presses "Next"
//                                        (the wizard then stays open).
void RunWindowTestHooks(TPigeonpostForm &AWindow);
