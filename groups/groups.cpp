// Module v7grplo: the box's group list VGRUPPEN.DAT, with the public group
// in front, a check for duplicate names and an index sorted by name.
#include "groups/groups.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "framework/module.h"
#include "framework/paths.h"
#include "platform/files.h"
#include "runtime/exitchain.h"
#include "runtime/runtime.h"

namespace v7grplo {

// The decoder relies on the fixed record size of VGRUPPEN.DAT.
static_assert(kGroupRecordSize == 512, "group record must be 512 bytes");

namespace {

// Fields of a group record (512 bytes, little-endian).
constexpr size_t kAttributeWordOffset = 11;
constexpr size_t kAttributeOffsets[10] = {373, 376, 370, 372, 378, 374, 371, 379, 380, 381};
constexpr size_t kNameOffset = 464;
constexpr size_t kNameCapacity = 40;
constexpr size_t kNumberOffset = 507;
constexpr const char* kPublicGroupName = "\x99" "FFENTLICH";
constexpr size_t kPublicAttributeOffsets[4] = {373, 374, 378, 380};

std::vector<GroupEntry> groupList;
std::vector<int16_t> groupOrder;
int16_t highestGroup = 0;
unsigned char record[kGroupRecordSize] = {};

platform::RecordFile groupFile;
platform::RecordFile renameFile;  // VGRUPPEN.REN: registered, never opened
std::string renameFileName;
framework::ExitStep savedExitStep = nullptr;

std::string RecordName() {
  const size_t length = std::min<size_t>(record[kNameOffset], kNameCapacity);
  return std::string(reinterpret_cast<const char*>(record) + kNameOffset + 1, length);
}

void BuildPublicGroup() {
  std::fill(std::begin(record), std::end(record), 0);
  const std::string_view name(kPublicGroupName);
  record[kNameOffset] = static_cast<unsigned char>(name.size());
  std::copy(name.begin(), name.end(), record + kNameOffset + 1);
  record[kAttributeWordOffset] = 0xFF;
  record[kAttributeWordOffset + 1] = 0xFF;
  for (size_t offset : kPublicAttributeOffsets) record[offset] = 1;
}

bool IsExName(const std::string& name) { return text::UpCaseText(text::LeftText(name, 3)) == "EX-"; }

void ReportCollision(const std::string& name) {
  framework::ConsoleTextWriteLine("Argh! Gruppenname doppelt: " + name + "\x07");
}

bool GroupInOrder(int16_t a, int16_t b) {
  return text::NormalizedName(GroupName(groupOrder[a])) <=
         text::NormalizedName(GroupName(groupOrder[b]));
}

void SwapGroupOrder(int16_t a, int16_t b) { std::swap(groupOrder[a], groupOrder[b]); }

void ClearList() {
  for (GroupEntry& entry : groupList) {
    text::DisposeText(entry.Name);
    text::DisposeText(entry.NormName);
    entry = GroupEntry{};
  }
}

void Allocate() {
  groupList.assign(kGroupSlots, GroupEntry{});
  groupOrder.assign(kGroupSlots, 0);
}

}  // namespace

void StoreGroup(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  GroupEntry& entry = groupList[k];
  text::DisposeText(entry.Name);
  text::DisposeText(entry.NormName);
  const std::string name = RecordName();
  text::NewText(entry.Name, name);
  text::NewText(entry.NormName, text::NormalizedName(name));
  entry.AttributeWord = static_cast<int16_t>(record[kAttributeWordOffset] |
                                             (record[kAttributeWordOffset + 1] << 8));
  for (size_t i = 0; i < std::size(kAttributeOffsets); ++i) {
    entry.Attributes[i] = record[kAttributeOffsets[i]];
  }
  // Copied as stored, also outside 0..511: nothing here indexes by it.
  entry.Number = static_cast<uint16_t>(record[kNumberOffset] | (record[kNumberOffset + 1] << 8));
  highestGroup = static_cast<int16_t>(text::GreaterOf(k, highestGroup));
}

int16_t FindGroup(std::string_view name) {
  const std::string key = text::LeftText(text::NormalizedName(name), kNameCapacity);
  for (int16_t k = 0; k <= highestGroup; ++k) {
    const GroupEntry& entry = groupList[k];
    if (entry.NormName != nullptr && text::TextOf(entry.NormName) == key) return k;
  }
  return -1;
}

std::string GroupName(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  return text::TextOf(groupList[k].Name);
}

int16_t HighestGroup() { return highestGroup; }

int16_t GroupOrderAt(int16_t position) {
  diag::RangeCheck(position, 0, kGroupSlots - 1);
  return groupOrder[position];
}

const GroupEntry& Group(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  return groupList[k];
}

void LoadGroupList() {
  if (groupList.size() != static_cast<size_t>(kGroupSlots)) Allocate();
  highestGroup = 0;
  ClearList();
  std::fill(groupOrder.begin(), groupOrder.end(), 0);
  BuildPublicGroup();
  StoreGroup(0);

  // A missing, locked or unreachable file leaves the public group alone.
  if (groupFile.Open(framework::VolpPath + "VGRUPPEN.DAT", kGroupRecordSize, true) != 0) return;
  groupOrder[0] = 0;
  int16_t i = 0;
  // The file is read record by record and its end tested afterwards, so an
  // empty file or a last, partial record fails the read (error 100). The
  // list holds 511 groups besides the public one; records beyond the 511th
  // are not read.
  do {
    ++i;
    diag::IoCheck(groupFile.Read(record, 1));
    const std::string name = RecordName();
    if (!IsExName(name) && FindGroup(name) != -1) ReportCollision(name);
    StoreGroup(i);
    groupOrder[i] = i;
  } while (groupFile.BytePosition() < groupFile.SizeInBytes() && i < kGroupSlots - 1);
  groupFile.Close();
  text::SortRange(1, i, &GroupInOrder, &SwapGroupOrder);
}

void ReleaseGroupList() {
  framework::ReinstateExitStep(savedExitStep);
  ClearList();
  highestGroup = 0;
  std::vector<GroupEntry>().swap(groupList);
  std::vector<int16_t>().swap(groupOrder);
}

void Start() {
  framework::RegisterModule("v7grplo");
  savedExitStep = framework::InstallExitStep(&ReleaseGroupList);
  Allocate();
  framework::RegisterFile(groupFile, true);
  LoadGroupList();
  framework::RegisterFile(renameFile, true);
  renameFileName = framework::VolpPath + "VGRUPPEN.REN";
}

}  // namespace v7grplo
