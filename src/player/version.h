#pragma once

namespace korva {

const char* version_string();

}  // namespace korva
