#pragma once

#include <string>
#include <string_view>
#include <vector>

// The tree of the server paths page: type nodes, section nodes below them, one folder node below
// each section. Nodes keep the order of adding (removal closes the gap) and every key is unique in
// the whole tree, as the page's duplicate test and the section lists expect.
namespace wizard {

class SectionTree {
 public:
  struct Node {
    std::string key;
    std::string text;
    std::string parentKey;  // empty for a top-level node
    bool expanded = false;
  };

  // Adds a node at the top level (empty `parentKey`) or as the last child of `parentKey`. False, and
  // nothing added, when the key is taken or the parent is missing.
  bool add(const std::string& parentKey, const std::string& key, const std::string& text);
  // Removes the node and everything below it.
  void remove(std::string_view key);

  int count() const { return static_cast<int>(nodes_.size()); }
  const Node& node(int position) const { return nodes_.at(static_cast<std::size_t>(position)); }
  const std::vector<Node>& nodes() const { return nodes_; }
  // The node of `key`, or nullptr.
  const Node* find(std::string_view key) const;
  const Node* parent(const Node& node) const { return node.parentKey.empty() ? nullptr : find(node.parentKey); }
  // The first child in the order of adding, or nullptr for a leaf.
  const Node* firstChild(const Node& node) const;

  void expand(std::string_view key);
  void expandAll();

  // The selected node's key; empty when none is selected.
  const std::string& selectedKey() const { return selected_; }
  void select(std::string_view key) { selected_ = std::string(key); }

 private:
  std::vector<Node> nodes_;
  std::string selected_;
};

}  // namespace wizard
