/*
 * Loads, edits and saves one pugixml document. Load fills the tree, converting Chinese-encoded
 * files to UTF-8 before parsing, and remembers the path. The editing methods resolve an element
 * path with FindElement, then work on that element's children; their changes stay in memory until
 * Save or SaveAs. Both of these go through WriteTo, which settles the declaration and file mode
 * before the file is replaced.
 */
#include "xml/XmlFile.h"

#include <filesystem>
#include <sstream>

#include <glog/logging.h>

#include "platform/files.h"
#include "platform/text.h"

namespace {

// pugixml's full parse: PIs, comments, CDATA, escapes, EOL, attribute whitespace, declaration,
// document type.
constexpr unsigned kParseOptions = pugi::parse_full;

// Bytes outside A-Z pass through unchanged, so the bytes of multi-byte UTF-8 characters must match
// exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The encoding named by the XML declaration at the start of `bytes`, or empty.
std::string DeclaredEncoding(std::string_view bytes) {
  // A UTF-8 byte order mark would otherwise hide the "<?xml" expected at the very start.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (bytes.substr(0, 5) != "<?xml") return {};
  const std::size_t end = bytes.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view decl = bytes.substr(0, end);
  const std::size_t key = decl.find("encoding");
  if (key == std::string_view::npos) return {};
  // Adding 8 steps over the word "encoding". For encoding = 'GBK', i lands first on the equals
  // sign, then on the opening quote, and the text up to the matching quote is GBK.
  std::size_t i = decl.find_first_not_of(" \t\r\n", key + 8);
  if (i == std::string_view::npos || decl[i] != '=') return {};
  i = decl.find_first_not_of(" \t\r\n", i + 1);
  if (i == std::string_view::npos || (decl[i] != '"' && decl[i] != '\'')) return {};
  const std::size_t close = decl.find(decl[i], i + 1);
  if (close == std::string_view::npos) return {};
  return std::string(decl.substr(i + 1, close - i - 1));
}

bool IsChineseEncoding(std::string_view name) {
  // One GB18030 decoder serves all three names, because GB18030 extends GBK, which extends GB2312.
  return CXmlFile::EqualsNoCase(name, "GB2312") || CXmlFile::EqualsNoCase(name, "GBK") ||
         CXmlFile::EqualsNoCase(name, "GB18030");
}

// Gathers the pieces pugixml emits, so the whole output exists in memory before the file is
// touched.
struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// Appends <name> holding `text` as one node of `type` (text or CDATA); nothing without a parent.
void AppendTextChild(pugi::xml_node parent, const std::wstring& name, const std::wstring& text,
                     pugi::xml_node_type type) {
  if (!parent) return;
  pugi::xml_node node = parent.append_child(platform::ToUtf8(name).c_str());
  node.append_child(type).set_value(platform::ToUtf8(text).c_str());
}

}  // namespace

bool CXmlFile::EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Gives a null node when nothing matches or the parent is null. pugixml accepts calls on null
// nodes, which lets callers chain without a check.
pugi::xml_node CXmlFile::ChildNoCase(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node child : parent.children()) {
    if (child.type() == pugi::node_element && EqualsNoCase(child.name(), name)) return child;
  }
  return {};
}

// Names in the path are case-sensitive. An empty path or "/" gives the document node itself, which
// is how a root element can be added.
pugi::xml_node CXmlFile::FindElement(const std::wstring& path) const {
  return doc_.first_element_by_path(platform::ToUtf8(path).c_str(), '/');
}

bool CXmlFile::Load(const std::wstring& path, int) {
  doc_.reset();
  // Set before reading, so that Save() can create a file that did not exist yet.
  path_ = platform::ToUtf8(path);
  const auto bytes = platform::ReadFile(path_);
  if (!bytes) {
    LOG(INFO) << "CXmlFile::Load: cannot read " << path_;
    return false;
  }
  pugi::xml_parse_result result;
  if (IsChineseEncoding(DeclaredEncoding(*bytes))) {
    const std::string utf8 = platform::ToUtf8(platform::FromGb18030(*bytes));
    // The bytes are UTF-8 by now while the declaration may still say GB2312, so the encoding is
    // stated, not detected. load_buffer copies its input, so the local string may go away
    // afterwards.
    result = doc_.load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
  } else {
    result = doc_.load_buffer(bytes->data(), bytes->size(), kParseOptions, pugi::encoding_auto);
  }
  if (!result) {
    LOG(WARNING) << "CXmlFile::Load: " << path_ << ": " << result.description() << " at byte "
                 << result.offset;
  }
  return static_cast<bool>(result);
}

void CXmlFile::Clear(const std::wstring&) { doc_.reset(); }

bool CXmlFile::HasDeclaration() const {
  // An empty document has a null first child, whose type is node_null, so the answer is false.
  return doc_.first_child().type() == pugi::node_declaration;
}

bool CXmlFile::Save() { return WriteTo(path_); }

bool CXmlFile::SaveAs(const std::wstring& path) { return WriteTo(platform::ToUtf8(path)); }

bool CXmlFile::WriteTo(const std::string& path) {
  // The remembered path is empty until Load has been called.
  if (path.empty()) return false;
  if (HasDeclaration()) {
    pugi::xml_node decl = doc_.first_child();
    // A declaration without an encoding is left so, since XML then defaults to UTF-8.
    if (pugi::xml_attribute encoding = decl.attribute("encoding")) encoding.set_value("UTF-8");
  } else {
    // Placed first because HasDeclaration looks only there; a later save finds this node and adds
    // no second one.
    pugi::xml_node decl = doc_.prepend_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
  }
  // The file is replaced by a rename, which would pass over a read-only file: refuse it as
  // the file system would refuse writing into it, and keep its mode otherwise.
  namespace fs = std::filesystem;
  std::error_code ec;
  unsigned mode = 0644;
  const fs::file_status status = fs::status(path, ec);
  // A new file, or one whose status cannot be read, keeps the 0644 default; an existing file with
  // mode 0600 is written back as 0600.
  if (!ec && fs::exists(status)) {
    const auto perms = status.permissions();
    if ((perms & fs::perms::owner_write) == fs::perms::none) {
      LOG(ERROR) << "CXmlFile: " << path << " is read-only";
      return false;
    }
    mode = static_cast<unsigned>(perms & fs::perms::mask);
  }
  StringWriter writer;
  doc_.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  return platform::WriteFileAtomic(path, writer.out, mode);
}

int CXmlFile::AddNode(const std::wstring& path, const std::wstring& name,
                      const std::wstring& text) {
  pugi::xml_node parent = FindElement(path);
  if (!parent) return 1;
  pugi::xml_node node = parent.append_child(platform::ToUtf8(name).c_str());
  // Without a text node the element is saved in the short form, such as <empty />.
  if (!text.empty()) node.text().set(platform::ToUtf8(text).c_str());
  return 1;
}

int CXmlFile::AddChildText(const std::wstring& path, const std::wstring& name,
                           const std::wstring& text) {
  AppendTextChild(FindElement(path), name, text, pugi::node_pcdata);
  return 1;
}

int CXmlFile::AddChildCData(const std::wstring& path, const std::wstring& name,
                            const std::wstring& text) {
  AppendTextChild(FindElement(path), name, text, pugi::node_cdata);
  return 1;
}

int CXmlFile::AddTextToChild(const std::wstring& path, const std::wstring& child,
                             const std::wstring& text) {
  pugi::xml_node node = ChildNoCase(FindElement(path), platform::ToUtf8(child));
  // Appended after whatever the child already holds. GetChildValue reads only the first text, so
  // an addition to a child that already has text does not show there.
  if (node) node.append_child(pugi::node_pcdata).set_value(platform::ToUtf8(text).c_str());
  return 1;
}

int CXmlFile::SetChildValue(const std::wstring& path, const std::wstring& child,
                            const std::wstring& text) {
  pugi::xml_node node = ChildNoCase(FindElement(path), platform::ToUtf8(child));
  pugi::xml_node first = node.first_child();
  // Changing the existing node keeps its type, so a CDATA section stays one. An empty child has no
  // first node and is left unchanged.
  if (first && first.type() != pugi::node_element) {
    first.set_value(platform::ToUtf8(text).c_str());
  }
  return 1;
}

int CXmlFile::GetChildValue(const std::wstring& path, const std::wstring& child,
                            std::wstring& value) {
  pugi::xml_node parent = FindElement(path);
  if (!parent) return 1;
  // A null child gives "" here, which is what empties the value.
  value = platform::FromUtf8(ChildNoCase(parent, platform::ToUtf8(child)).text().get());
  return 1;
}

int CXmlFile::AddNodeMap(const std::wstring& path, const std::wstring& name,
                         const std::map<std::wstring, std::wstring>& values) {
  pugi::xml_node parent = FindElement(path);
  if (!parent) return 1;
  pugi::xml_node node = parent.append_child(platform::ToUtf8(name).c_str());
  for (const auto& [key, text] : values) {
    node.append_child(platform::ToUtf8(key).c_str()).text().set(platform::ToUtf8(text).c_str());
  }
  return 1;
}
