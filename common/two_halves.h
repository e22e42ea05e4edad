// Work split in two halves that run at the same time: the first on a second
// thread kept for the whole run (so that splitting costs no thread start
// each time), the second on the calling thread. Where no second thread can
// be had, both run here, one after the other; the results are the same
// either way. The halves must not print, must not share what they write and
// must not split their own work again (the second thread is busy with the
// first half).
#pragma once

#include <functional>

void run_halves(const std::function<void()>& first, const std::function<void()>& second);

// `beside` on the second thread while `main` runs here; returns when both
// are done. Where there is no second thread `beside` does not run at all, so
// `main` must be able to do the whole work alone. The same rules hold.
void run_beside(const std::function<void()>& beside, const std::function<void()>& main);
