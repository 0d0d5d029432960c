// Lists: items in order of addition, each with its data (word 2) and an
// optional byte key.  Destroy hands every item to the item-destroy callback,
// in order, before the items go.
#include <cstring>

#include "qmhost/guarded.hpp"
#include "state.h"

namespace qmhost::detail {
namespace {

ListObject& listOf(QMList* list) { return *reinterpret_cast<ListObject*>(list); }

void listSetItemDestroy(QMList* handle, uint32_t, QMListItemDestroy callback) {
  ListObject& list = listOf(handle);
  if (usable(stateOf(list), list.destroyed)) list.itemDestroy = callback;
}

// Returns 1 on success, 0 on failure (nothing added, *itemOut untouched):
// also when no memory is left for the item, its key or the list's growth.
uint32_t listAddItem(QMList* handle, uint32_t, uint32_t, void* data, QMListItem** itemOut, const void* key,
                     uint32_t keyLength, uint32_t) {
  ListObject& list = listOf(handle);
  if (!usable(stateOf(list), list.destroyed)) return 0;
  if (stateOf(list).countAndCheck(Event::AddItem, nameOf(list))) return 0;
  return guarded(0u, [&] {
    auto item = std::make_unique<ListItemObject>();
    item->abi.data = data;
    if (key != nullptr) item->key.assign(static_cast<const char*>(key), keyLength);
    QMListItem* added = &item->abi;
    list.items.push_back(std::move(item));  // the item stays in its owner if the list cannot grow
    if (itemOut != nullptr) *itemOut = added;
    return 1u;
  });
}

void listDestroy(QMList* handle) {
  ListObject& list = listOf(handle);
  State& state = stateOf(list);
  {
    std::lock_guard guard(state.lists.lock);
    if (!markDestroyed(state, list.destroyed, state.lists.live)) return;
  }
  // The callbacks call back into the host (Free), so no host lock is held.
  if (list.itemDestroy != nullptr)
    for (auto& item : list.items) list.itemDestroy(&item->abi);
  // The record is kept for a while; the table of its items is not.
  std::vector<std::unique_ptr<ListItemObject>>().swap(list.items);
  std::lock_guard guard(state.lists.lock);
  state.lists.arena.retire(&list);
}

}  // namespace

QMList* createList(State& state, const uint32_t* attributes, const char* name) {
  ListObject* list = makeObject(state, Event::CreateList, state.lists, name, [&](ListObject& made) {
    made.abi.Destroy = listDestroy;
    made.abi.AddItem = listAddItem;
    made.abi.SetItemDestroy = listSetItemDestroy;
    if (attributes != nullptr) std::memcpy(made.attributes.data(), attributes, sizeof made.attributes);
    return true;
  });
  return list != nullptr ? &list->abi : nullptr;
}

}  // namespace qmhost::detail

namespace qmhost {

std::string listName(const QMList* list) { return detail::nameOf(*reinterpret_cast<const detail::ListObject*>(list)); }

std::array<uint32_t, 6> listAttributes(const QMList* list) {
  return reinterpret_cast<const detail::ListObject*>(list)->attributes;
}

std::vector<ListItemView> listItems(const QMList* list) {
  std::vector<ListItemView> out;
  for (const auto& item : reinterpret_cast<const detail::ListObject*>(list)->items)
    out.push_back({&item->abi, item->abi.data, item->key});
  return out;
}

}  // namespace qmhost
