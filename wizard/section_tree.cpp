/*
 * Keeps the tree as one flat vector of nodes linked by parent key, so every lookup is a linear
 * scan and the shape of the tree comes only from parentKey. add refuses a taken key or a missing
 * parent, remove takes a node's whole branch by recursing over its children, and it clears the
 * selection when the selected key goes.
 */
#include "wizard/section_tree.h"

#include <algorithm>

namespace wizard {

bool SectionTree::add(const std::string& parentKey, const std::string& key, const std::string& text) {
  if (find(key) != nullptr) return false;
  if (!parentKey.empty() && find(parentKey) == nullptr) return false;
  nodes_.push_back({key, text, parentKey, false});
  return true;
}

void SectionTree::remove(std::string_view key) {
  if (find(key) == nullptr) return;
  // Children first, so a removed node takes its whole branch with it.
  std::vector<std::string> children;
  for (const auto& each : nodes_)
    if (each.parentKey == key) children.push_back(each.key);
  // Child keys are copied out first because each recursive remove erases from nodes_, which would
  // invalidate a loop running over it.
  for (const auto& child : children) remove(child);
  if (selected_ == key) selected_.clear();
  // The node is searched for again after the recursion because erasing children shifts elements;
  // it is still present, since keys are unique and only its children were erased.
  nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& each) { return each.key == key; }));
}

const SectionTree::Node* SectionTree::find(std::string_view key) const {
  for (const auto& each : nodes_)
    if (each.key == key) return &each;
  return nullptr;
}

const SectionTree::Node* SectionTree::firstChild(const Node& node) const {
  for (const auto& each : nodes_)
    if (each.parentKey == node.key) return &each;
  return nullptr;
}

void SectionTree::expand(std::string_view key) {
  for (auto& each : nodes_)
    if (each.key == key) each.expanded = true;
}

void SectionTree::expandAll() {
  for (auto& each : nodes_) each.expanded = true;
}

}  // namespace wizard
