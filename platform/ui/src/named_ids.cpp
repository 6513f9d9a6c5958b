/*
 * Keeps one program-wide table of names and ids, replaced as a whole and sorted so that lookups
 * can use binary search.
 */
#include "platform/ui/named_ids.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform::ui {

namespace {
std::vector<std::pair<std::string, int>>& Table() {
  static std::vector<std::pair<std::string, int>> table;
  return table;
}
}  // namespace

void SetNamedIds(std::span<const NamedId> table) {
  auto& t = Table();
  t.clear();
  for (const NamedId& entry : table) t.emplace_back(entry.name, entry.id);
  std::sort(t.begin(), t.end());
}

// Gives 0 for an unknown name. Pairs sort by name, then id, so the smallest id wins among
// duplicates.
int NamedIdOf(const QString& name) {
  const auto& t = Table();
  const std::string key = name.toStdString();
  auto it = std::lower_bound(t.begin(), t.end(), key, [](const auto& entry, const std::string& k) {
    return entry.first < k;
  });
  return it != t.end() && it->first == key ? it->second : 0;
}

}  // namespace platform::ui
