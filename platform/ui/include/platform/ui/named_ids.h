// The program's table of named layout elements and their numeric identities, generated from
// its layouts at build time (tavix_add_name_table in platform/ui/CMakeLists.txt). An element
// that has a name but no `id` of its own takes the table's identity, so the identity
// constants find it with FindChildById as the name constants do with FindChildByName.
#pragma once

#include <QString>

#include <span>

namespace platform::ui {

struct NamedId {
  const char* name;  // UTF-8
  int id;            // 0 for names whose elements carry an id of their own
};

// Replaces the table (sorted by name, as the generator writes it). Call at start-up, before
// the first layout loads.
void SetNamedIds(std::span<const NamedId> table);
// The identity of `name`; 0 when the table does not hold it.
int NamedIdOf(const QString& name);

}  // namespace platform::ui
