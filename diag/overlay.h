// Overlay start-up and the memory line.
#pragma once

#include <string_view>

namespace overlay {

void StartOverlays();
void OpenOverlayFile(std::string_view programPath);

}  // namespace overlay
