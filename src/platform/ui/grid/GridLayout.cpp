/*
 * Carries a view's layout between a controller and the registry. capture() reads the items from a
 * controller, store() and load() write and read them as registry values, and applyTo() puts them
 * onto a controller; the settings map is left to the caller by capture() and applyTo(). Items are
 * tied together by name, which is both the sub-key name and the lookup key on the controller.
 * Numbers are bounded in load(), and widths and line counts once more in applyTo(), since a layout
 * need not come from the registry.
 */
#include "platform/ui/grid/GridLayout.h"

#include "core/uDebug.h"
#include "platform/registry/Registry.h"
#include "platform/ui/grid/GridController.h"
#include "platform/ui/grid/GridRowSource.h"

#include <algorithm>

using platform::RegistryKey;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;

namespace {

// Bounds a stored number may take; anything outside is treated as damaged.
constexpr int kMaxWidth = 20000;
// Limits both the number of item sub-keys read and the positions and indexes accepted from them.
constexpr int kMaxItems = 10000;
constexpr int kMaxLines = 1000;

QString viewPath(const QString &key, const QString &viewName)
{
    QString path = key;
    while (path.endsWith(u'\\'))
        path.chop(1);
    return path + u'\\' + viewName;
}

// A value of another type counts as missing, so the caller's default applies. Going through qint32
// restores negative numbers: -1 is stored as 0xFFFFFFFF and comes back as -1.
std::optional<int> readInt(const RegistryKey &key, const QString &name)
{
    const auto v = key.value(name);
    if (!v || v->type != RegistryType::DWord)
        return std::nullopt;
    return int(qint32(v->dword()));
}

} // namespace

GridLayout GridLayout::capture(const GridController &controller)
{
    GridLayout layout;
    const QList<int> &order = controller.itemOrder();
    // The stored position is the place in the view's order, not the item's index: with the order
    // 2, 0, 1, item 2 gets position 0.
    for (int pos = 0; pos < order.size(); ++pos) {
        const GridItem &it = controller.item(order[pos]);
        layout.items.append({it.name, pos, it.visible, it.width, it.sortOrder, it.sortIndex,
                             it.groupIndex, it.lineCount});
    }
    return layout;
}

void GridLayout::applyTo(GridController &controller) const
{
    controller.beginUpdate();
    // Unknown names are dropped before places are given out, so the places have no gaps: known
    // items stored at 0, 3 and 7 go to 0, 1 and 2.
    QList<GridItemLayout> known;
    for (const GridItemLayout &l : items)
        if (controller.itemByName(l.name) >= 0)
            known.append(l);
    std::stable_sort(
        known.begin(), known.end(),
        [](const GridItemLayout &a, const GridItemLayout &b) { return a.position < b.position; });
    // Places are filled from the front, so those before pos are already settled and items the
    // layout does not know end up behind.
    for (int pos = 0; pos < known.size(); ++pos) {
        const GridItemLayout &l = known[pos];
        const int index = controller.itemByName(l.name);
        controller.moveItem(index, pos);
        controller.updateItem(index, [&l](GridItem &it) {
            it.visible = l.visible;
            // The item's own minimum wins over a smaller stored width: 5 becomes 20 with the
            // default minWidth. std::clamp needs minWidth to be no larger than kMaxWidth.
            it.width = std::clamp(l.width, it.minWidth, kMaxWidth);
            it.sortOrder = l.sortOrder;
            // Keeps the rule that an unsorted item has sort index -1, whatever the layout says.
            it.sortIndex = l.sortOrder == GridSortOrder::None ? -1 : l.sortIndex;
            it.groupIndex = l.groupIndex;
            it.lineCount = std::clamp(l.lineCount, 1, kMaxLines);
        });
    }
    controller.endUpdate();
}

bool GridLayout::store(HKEY root, const QString &key, const QString &viewName) const
{
    const QString path = viewPath(key, viewName);
    RegistryStore::Batch batch;
    RegistryStore &store = RegistryStore::instance();
    // The old key goes first, so items and settings no longer in the layout leave nothing behind.
    store.deleteKey(root, path);
    if (!store.createKey(root, path))
        return false;
    RegistryKey view(root, path);
    view.setValue(QStringLiteral("ItemCount"), RegistryValue::fromDWord(quint32(items.size())));
    // Settings lie beside ItemCount in the view's key, so that name is reserved: a setting called
    // ItemCount would overwrite the count and be skipped by load().
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        view.setValue(it.key(), RegistryValue::fromDWord(quint32(qint32(it.value()))));
    for (const GridItemLayout &l : items) {
        // An empty name would address the view's own key, and a backslash would create nested keys
        // that load() does not read as one item.
        if (l.name.isEmpty() || l.name.contains(u'\\'))
            continue;
        RegistryKey item(root, path + u'\\' + l.name, true);
        const auto put = [&item](const char *name, int value) {
            item.setValue(QString::fromLatin1(name),
                          RegistryValue::fromDWord(quint32(qint32(value))));
        };
        put("Index", l.position);
        put("Visible", l.visible ? 1 : 0);
        put("Width", l.width);
        put("SortOrder", int(l.sortOrder));
        put("SortIndex", l.sortIndex);
        put("GroupIndex", l.groupIndex);
        put("LineCount", l.lineCount);
    }
    return store.lastSaveOk();
}

std::optional<GridLayout> GridLayout::load(HKEY root, const QString &key, const QString &viewName)
{
    const QString path = viewPath(key, viewName);
    const RegistryKey view(root, path);
    if (!view.isOpen())
        return std::nullopt;
    GridLayout layout;
    for (const QString &name : view.valueNames()) {
        if (name == QLatin1String("ItemCount"))
            continue;
        if (const auto v = readInt(view, name))
            layout.settings.insert(name, *v);
    }
    // The sub-keys found decide which items are read; the ItemCount value is not consulted.
    const QStringList names = view.subKeyNames();
    for (const QString &name : names.mid(0, kMaxItems)) {
        const RegistryKey item(root, path + u'\\' + name);
        GridItemLayout l;
        l.name = name;
        const auto index = readInt(item, QStringLiteral("Index"));
        const auto visible = readInt(item, QStringLiteral("Visible"));
        const auto width = readInt(item, QStringLiteral("Width"));
        const auto order = readInt(item, QStringLiteral("SortOrder"));
        const auto sortIndex = readInt(item, QStringLiteral("SortIndex"));
        const auto groupIndex = readInt(item, QStringLiteral("GroupIndex"));
        const auto lines = readInt(item, QStringLiteral("LineCount"));
        // The index is the one value an item cannot do without. The others fall back to defaults
        // when missing.
        if (!index || *index < 0 || *index >= kMaxItems) {
            DebugLog(QStringLiteral("[Grid] layout %1: item %2 has no valid index, skipped")
                         .arg(viewName, name));
            continue;
        }
        l.position = *index;
        l.visible = visible.value_or(1) != 0;
        // The item's minimum width is not known here, so the lower bound is 0 and applyTo() raises
        // it.
        l.width = std::clamp(width.value_or(100), 0, kMaxWidth);
        // A number other than 1 or 2 means not sorted.
        const int o = order.value_or(0);
        l.sortOrder = o == 1 ? GridSortOrder::Ascending
                             : (o == 2 ? GridSortOrder::Descending : GridSortOrder::None);
        l.sortIndex = std::clamp(sortIndex.value_or(-1), -1, kMaxItems);
        l.groupIndex = std::clamp(groupIndex.value_or(-1), -1, kMaxItems);
        l.lineCount = std::clamp(lines.value_or(1), 1, kMaxLines);
        layout.items.append(l);
    }
    // Sub-keys need not come in layout order, so the positions restore it. Items with equal
    // positions keep the order they were read in.
    std::stable_sort(
        layout.items.begin(), layout.items.end(),
        [](const GridItemLayout &a, const GridItemLayout &b) { return a.position < b.position; });
    return layout;
}
