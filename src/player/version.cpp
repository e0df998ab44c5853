/*
 * Hands out KORVA_VERSION as a C string through one function.
 */
#include "player/version.h"

namespace korva {

const char* version_string() {
    return KORVA_VERSION;
}

}  // namespace korva
