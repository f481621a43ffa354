// The program's version, as every output, the banner and korval-mkbox name
// it.
#pragma once

namespace korval {

inline constexpr const char* Version = "V1.3";

}  // namespace korval
