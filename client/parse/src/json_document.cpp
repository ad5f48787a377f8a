#include "json_document.h"

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "platform/text.h"

namespace kivo::parse {
namespace {

Tree::path_type Key(const std::string& key) { return Tree::path_type(key, '\0'); }

}  // namespace

Tree ReadJson(const std::wstring& text) {
    std::istringstream stream(platform::WideToUtf8(text));
    Tree tree;
    boost::property_tree::read_json(stream, tree);
    return tree;
}

const Tree& Child(const Tree& node, const std::string& key) { return node.get_child(Key(key)); }

std::string Text(const Tree& node, const std::string& key) {
    return node.get<std::string>(Key(key));
}

std::wstring Wide(const Tree& node, const std::string& key) {
    return platform::Utf8ToWide(Text(node, key));
}

long long Integer(const Tree& node, const std::string& key) {
    return node.get<long long>(Key(key));
}

bool Boolean(const Tree& node, const std::string& key) { return node.get<bool>(Key(key)); }

}  // namespace kivo::parse
