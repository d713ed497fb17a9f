#pragma once
// Lets queued events through during a long loop on the main thread.

// Waits 1 ms, then handles the calling thread's pending events. A window's close request
// that arrives meanwhile is not carried out here but left queued for the main event loop,
// so no window closes under the loop that is running. A nested call does nothing.
void ProcessPendingMessages();

// The same without the wait: for a caller that only needs what it has just changed on
// screen to be drawn (the splash's status line), where the wait would only delay the start.
void DispatchPendingMessages();
