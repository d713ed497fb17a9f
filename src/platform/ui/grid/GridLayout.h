#pragma once
// A view's layout as the user left it (items' order, visibility, widths,
// sorting, grouping, plus view settings such as the card width), captured from
// a controller and stored under a registry key: one sub-key per view, one
// sub-key per item. Missing or damaged values leave the design-time layout.

#include "core/uRegistry.h"
#include "platform/ui/grid/GridItem.h"

#include <QList>
#include <QVariantMap>

#include <optional>

class GridController;

struct GridItemLayout {
    QString name;
    int position = 0;
    bool visible = true;
    int width = 100;
    GridSortOrder sortOrder = GridSortOrder::None;
    int sortIndex = -1;
    int groupIndex = -1;
    int lineCount = 1;
    bool operator==(const GridItemLayout &) const = default;
};

struct GridLayout {
    QList<GridItemLayout> items;
    // View settings by name; whole numbers only (the view knows what they mean).
    QMap<QString, int> settings;

    static GridLayout capture(const GridController &controller);
    // Items are matched by name; items the layout does not know keep their state
    // and go after the known ones.
    void applyTo(GridController &controller) const;

    // Writes under `key` + `viewName`, replacing what was there.
    bool store(HKEY root, const QString &key, const QString &viewName) const;
    // Nothing when the view's key does not exist.
    static std::optional<GridLayout> load(HKEY root, const QString &key, const QString &viewName);

    bool operator==(const GridLayout &) const = default;
};
