// Module v7video: screen settings and the status-text stack.
#pragma once

#include <string>
#include <string_view>

namespace v7video {

void Start();
void PushStatusText(std::string_view text);
void PopStatusText();
int StatusDepth();
const std::string& StatusTop();

}  // namespace v7video
