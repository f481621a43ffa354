// Module v7grplo: the group list VGRUPPEN.DAT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/text.h"

namespace v7grplo {

constexpr size_t kGroupRecordSize = 512;

constexpr int16_t kGroupSlots = 512;

// One entry of the list; Attributes from record offsets 373, 376, 370, 372,
// 378, 374, 371, 379, 380, 381.
struct GroupEntry {
  text::TextRef Name = nullptr;
  text::TextRef NormName = nullptr;
  int16_t AttributeWord = 0;
  uint8_t Attributes[10] = {};
  uint16_t Number = 0;
};

void Start();
// Fills the list from VolpPath + "VGRUPPEN.DAT" (the public group first).
void LoadGroupList();
// The exit step: gives the list back.
void ReleaseGroupList();
const GroupEntry& Group(int16_t k);
// Makes entry k (0..511) from the record buffer.
void StoreGroup(int16_t k);
int16_t FindGroup(std::string_view name);
std::string GroupName(int16_t k);
int16_t HighestGroup();
int16_t GroupOrderAt(int16_t position);

}  // namespace v7grplo
