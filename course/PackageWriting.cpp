/*
 * Prepares the pieces the package writers put into their files: cut titles, escaped text, encoded
 * path segments and manifest identifiers, and saves finished pugixml documents. The text helpers
 * hold no state. ManifestIds remembers the identifiers it has taken, so one object has to serve a
 * whole manifest, and fixed identifiers have to be reserved before sections ask for theirs.
 */
#include "PackageWriting.h"

#include "platform/files.h"
#include "platform/text.h"

namespace package {

namespace {

constexpr std::size_t kMaxTitle = 200;

// An xsd:ID the validators accept: an ASCII letter or "_", then letters, digits, ".", "-", "_".
bool IsXmlId(const std::wstring& id) {
  if (id.empty()) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const wchar_t c = id[i];
    const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_';
    const bool other = (c >= L'0' && c <= L'9') || c == L'.' || c == L'-';
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

}  // namespace

// Cuts before converting, so the limit counts wide characters, not bytes, and no UTF-8 sequence is
// split.
std::string Title(const std::wstring& text) { return platform::ToUtf8(text.substr(0, kMaxTitle)); }

std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EncodeSegment(const std::string& segment) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Meant for one call per document, since each call prepends another declaration node. `encoding`
// is just the name written there; the bytes are UTF-8 whatever it says.
bool SaveDocument(pugi::xml_document& doc, const std::string& path, const char* encoding) {
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = encoding;
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  doc.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  return platform::WriteFileAtomic(path, writer.out);
}

void ManifestIds::Reserve(const std::wstring& id) {
  used_.insert(id);
  used_.insert(L"R_" + id);
}

// Both the identifier and its twin must be unused: after Reserve("A1"), neither "A1" nor "R_A1" is
// free.
bool ManifestIds::Free(const std::wstring& id) const {
  return IsXmlId(id) && !used_.count(id) && !used_.count(L"R_" + id);
}

std::wstring ManifestIds::Section(const std::wstring& wanted, const std::wstring& owner,
                                  int index) {
  std::wstring id = wanted;
  // For owner "A100" and index 2 this tries "A100_S2", then "A100_S2_1", "A100_S2_2". `owner` must
  // itself be a valid XML ID, otherwise no candidate passes Free and the loop does not end.
  for (int n = 0; !Free(id); ++n) {
    id = owner + L"_S" + std::to_wstring(index) + (n ? L"_" + std::to_wstring(n) : L"");
  }
  Reserve(id);
  return id;
}

}  // namespace package
