// The window factory: creates controls by layout tag. The kit registers its own tags; programs
// register theirs at start-up, each with the tag of the kit class it derives from, so that
// Element::IsClass() can answer for the whole chain.
#pragma once

#include <QString>

#include <functional>
#include <map>

namespace platform::ui {

class Element;

class WindowFactory {
 public:
  using Creator = std::function<Element*()>;
  static WindowFactory& Instance();

  // A later registration of the same tag replaces the earlier one.
  void Register(const QString& tag, const QString& baseTag, Creator creator);
  template <class T>
  void Register(const QString& tag, const QString& baseTag) {
    Register(tag, baseTag, [] { return new T; });
  }

  Element* Create(const QString& tag) const;  // null for an unknown tag
  bool IsRegistered(const QString& tag) const { return entries_.count(tag) != 0; }
  QString BaseOf(const QString& tag) const;  // empty for the root class and unknown tags
  // True when `tag` is `classTag` or derives from it.
  bool IsKindOf(const QString& tag, const QString& classTag) const;

 private:
  WindowFactory();
  struct Entry {
    QString base;
    Creator creator;
  };
  std::map<QString, Entry> entries_;
};

}  // namespace platform::ui
