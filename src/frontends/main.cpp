/*
 * Runs the show, then prints its console and returns its exit status.
 */
#include <cstdio>

#include "app/show.h"

int main() {
    korva::Show show;
    try {
        korva::run_show(show);
    } catch (const korva::ProgramExit& e) {
        std::fwrite(show.pc.console.data(), 1, show.pc.console.size(), stdout);
        return e.status;
    }
}
