// Module v7grplo: the group list VGRUPPEN.DAT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace v7grplo {

void Start();
int16_t FindGroup(std::string_view name);
std::string GroupName(int16_t k);
int16_t HighestGroup();
int16_t GroupOrderAt(int16_t position);

}  // namespace v7grplo
