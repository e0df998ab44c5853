#include "core/app/exits.h"

namespace korva {

namespace {

// Dollar-terminated, line feed before carriage return, as the console prints them.
constexpr char kOutOfMemoryMessage[] = "\n\rcan't allocate memory...\n\r$";
constexpr char kFarewellMessage[] = "Have Fun - Korva!\n\r$";

}  // namespace

void exit_out_of_memory(Pc& pc) {
    enter_text_mode(pc);
    print_console_text(pc, kOutOfMemoryMessage);
    exit_program(pc, kExitOutOfMemory);
}

void exit_farewell(Pc& pc) {
    enter_text_mode(pc);
    print_console_text(pc, kFarewellMessage);
    exit_program(pc, kExitFarewell);
}

}  // namespace korva
