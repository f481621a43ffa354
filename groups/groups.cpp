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
constexpr const char* kPublicGroupName =
    "\x99"
    "FFENTLICH";
constexpr size_t kPublicAttributeOffsets[4] = {373, 374, 378, 380};

// The module's state: the group list and its order, the record last read,
// the files and the exit step it chained in front of.
struct GroupsState {
  std::vector<GroupEntry> groupList;
  std::vector<int16_t> groupOrder;
  int16_t highestGroup = 0;
  unsigned char record[kGroupRecordSize] = {};

  platform::RecordFile groupFile;
  platform::RecordFile renameFile;  // VGRUPPEN.REN: registered, never opened
  std::string renameFileName;
  framework::ExitStep savedExitStep = nullptr;
};
GroupsState state;

std::string RecordName() {
  const size_t length = std::min<size_t>(state.record[kNameOffset], kNameCapacity);
  return std::string(reinterpret_cast<const char*>(state.record) + kNameOffset + 1, length);
}

void BuildPublicGroup() {
  std::fill(std::begin(state.record), std::end(state.record), 0);
  const std::string_view name(kPublicGroupName);
  state.record[kNameOffset] = static_cast<unsigned char>(name.size());
  std::copy(name.begin(), name.end(), state.record + kNameOffset + 1);
  state.record[kAttributeWordOffset] = 0xFF;
  state.record[kAttributeWordOffset + 1] = 0xFF;
  for (size_t offset : kPublicAttributeOffsets) state.record[offset] = 1;
}

bool IsExName(const std::string& name) {
  return text::UpCaseText(text::LeftText(name, 3)) == "EX-";
}

void ReportCollision(const std::string& name) {
  framework::ConsoleTextWriteLine("Argh! Gruppenname doppelt: " + name + "\x07");
}

bool GroupInOrder(int16_t a, int16_t b) {
  return text::NormalizedName(GroupName(state.groupOrder[a])) <=
         text::NormalizedName(GroupName(state.groupOrder[b]));
}

void SwapGroupOrder(int16_t a, int16_t b) { std::swap(state.groupOrder[a], state.groupOrder[b]); }

void ClearList() {
  for (GroupEntry& entry : state.groupList) {
    text::DisposeText(entry.Name);
    text::DisposeText(entry.NormName);
    entry = GroupEntry{};
  }
}

void Allocate() {
  state.groupList.assign(kGroupSlots, GroupEntry{});
  state.groupOrder.assign(kGroupSlots, 0);
}

}  // namespace

void StoreGroup(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  GroupEntry& entry = state.groupList[k];
  text::DisposeText(entry.Name);
  text::DisposeText(entry.NormName);
  const std::string name = RecordName();
  text::NewText(entry.Name, name);
  text::NewText(entry.NormName, text::NormalizedName(name));
  entry.AttributeWord = static_cast<int16_t>(state.record[kAttributeWordOffset] |
                                             (state.record[kAttributeWordOffset + 1] << 8));
  for (size_t i = 0; i < std::size(kAttributeOffsets); ++i) {
    entry.Attributes[i] = state.record[kAttributeOffsets[i]];
  }
  // Copied as stored, also outside 0..511: nothing here indexes by it.
  entry.Number =
      static_cast<uint16_t>(state.record[kNumberOffset] | (state.record[kNumberOffset + 1] << 8));
  state.highestGroup = static_cast<int16_t>(text::GreaterOf(k, state.highestGroup));
}

int16_t FindGroup(std::string_view name) {
  const std::string key = text::LeftText(text::NormalizedName(name), kNameCapacity);
  for (int16_t k = 0; k <= state.highestGroup; ++k) {
    const GroupEntry& entry = state.groupList[k];
    if (entry.NormName != nullptr && text::TextOf(entry.NormName) == key) return k;
  }
  return -1;
}

std::string GroupName(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  return text::TextOf(state.groupList[k].Name);
}

int16_t HighestGroup() { return state.highestGroup; }

int16_t GroupOrderAt(int16_t position) {
  diag::RangeCheck(position, 0, kGroupSlots - 1);
  return state.groupOrder[position];
}

const GroupEntry& Group(int16_t k) {
  diag::RangeCheck(k, 0, kGroupSlots - 1);
  return state.groupList[k];
}

void LoadGroupList() {
  if (state.groupList.size() != static_cast<size_t>(kGroupSlots)) Allocate();
  state.highestGroup = 0;
  ClearList();
  std::fill(state.groupOrder.begin(), state.groupOrder.end(), 0);
  BuildPublicGroup();
  StoreGroup(0);

  // A missing, locked or unreachable file leaves the public group alone.
  if (state.groupFile.Open(framework::VolpPath + "VGRUPPEN.DAT", kGroupRecordSize, true) != 0)
    return;
  state.groupOrder[0] = 0;
  int16_t i = 0;
  // The file is read record by record and its end tested afterwards, so an
  // empty file or a last, partial record fails the read (error 100). The
  // list holds 511 groups besides the public one; records beyond the 511th
  // are not read.
  do {
    ++i;
    diag::IoCheck(state.groupFile.Read(state.record, 1));
    const std::string name = RecordName();
    if (!IsExName(name) && FindGroup(name) != -1) ReportCollision(name);
    StoreGroup(i);
    state.groupOrder[i] = i;
  } while (state.groupFile.BytePosition() < state.groupFile.SizeInBytes() && i < kGroupSlots - 1);
  state.groupFile.Close();
  text::SortRange(1, i, &GroupInOrder, &SwapGroupOrder);
}

void ReleaseGroupList() {
  framework::ReinstateExitStep(state.savedExitStep);
  ClearList();
  state.highestGroup = 0;
  std::vector<GroupEntry>().swap(state.groupList);
  std::vector<int16_t>().swap(state.groupOrder);
}

void Start() {
  framework::RegisterModule("v7grplo");
  state.savedExitStep = framework::InstallExitStep(&ReleaseGroupList);
  Allocate();
  framework::RegisterFile(state.groupFile, true);
  LoadGroupList();
  framework::RegisterFile(state.renameFile, true);
  state.renameFileName = framework::VolpPath + "VGRUPPEN.REN";
}

}  // namespace v7grplo
