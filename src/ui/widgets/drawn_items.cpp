/*
 * Builds a small tree of ATK objects for what a widget paints itself and hangs it under the
 * widget's own accessible. exposeDrawnItems attaches a DrawnChildren record to the widget as
 * GObject data; setDrawnItems brings that record up to date through syncItems, and the
 * accessible's child functions read it. Places are not stored but asked from the callbacks at
 * query time, so they follow the drawing without a new sync. exposeDrawnItems has to come first,
 * as setDrawnItems does nothing without the record. When the widget is destroyed the items are
 * dropped, and one still held elsewhere stays behind as a defunct shell.
 */
#include "ui/widgets/drawn_items.h"

#include <gtk/gtk-a11y.h>

namespace feldora {

namespace {

constexpr const char* kItemsKey = "feldora-drawn-items";

// The accessible children of one widget, owned by the widget, and where each is drawn.
struct DrawnChildren {
    std::vector<AtkObject*> objects;
    DrawnAreaOf areaOf;
    DrawnPartAreaOf partAreaOf;
    ~DrawnChildren();
};

// Null both for a null widget (an accessible or item that outlived it) and for one without the
// record; callers treat the two alike, as having no children.
DrawnChildren* childrenOf(GtkWidget* widget) {
    return widget ? static_cast<DrawnChildren*>(g_object_get_data(G_OBJECT(widget), kItemsKey)) : nullptr;
}

GtkWidget* widgetOf(AtkObject* accessible) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}

// ---- one drawn item: an accessible object with states and a place -------------------------

struct DrawnItemObject {
    AtkObject parent;
    GtkWidget* widget; // weak: cleared when the widget goes (an assistive technology may hold on)
    gint index;
    gint part;                      // -1 for an item, else its index among the item's parts
    std::vector<AtkObject*>* parts; // an item's parts (owned), null for a part
};
struct DrawnItemObjectClass {
    AtkObjectClass parent;
};

GType drawnItemType();
#define FELDORA_DRAWN_ITEM(o) (G_TYPE_CHECK_INSTANCE_CAST((o), drawnItemType(), DrawnItemObject))

// Works out the place afresh from the widget's callbacks. A cleared widget pointer ends at the
// first check, because childrenOf then gives null. The result is not clipped: in a widget 200
// wide, an item at x 190 with width 30 comes back whole.
std::optional<DrawnArea> areaOfItem(DrawnItemObject* item) {
    DrawnChildren* children = childrenOf(item->widget);
    if (!children || !gtk_widget_get_mapped(item->widget)) {
        return std::nullopt;
    }
    std::optional<DrawnArea> area;
    // The sign of the part is tested before the casts to size_t, where -1 would become a huge
    // index.
    if (item->part < 0 && children->areaOf) {
        area = children->areaOf(size_t(item->index));
    } else if (item->part >= 0 && children->partAreaOf) {
        area = children->partAreaOf(size_t(item->index), size_t(item->part));
    }
    if (!area || area->width <= 0 || area->height <= 0) {
        return std::nullopt;
    }
    // Only what lies within the widget is on the screen.
    const int w = gtk_widget_get_allocated_width(item->widget);
    const int h = gtk_widget_get_allocated_height(item->widget);
    // Touching an edge does not count as inside: at x -30 with width 30 the item ends at 0 and is
    // left out, while with width 31 one column remains and it is kept.
    if (area->x >= w || area->y >= h || area->x + area->width <= 0 || area->y + area->height <= 0) {
        return std::nullopt;
    }
    return area;
}

// Starts from the states of the parent class, found through the object's own class. That holds
// while no type derives from this one: for a derived object the parent class would be this one
// again, and the call would not end. The caller owns the returned set.
AtkStateSet* itemStates(AtkObject* object) {
    AtkStateSet* states =
        ATK_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->ref_state_set(object);
    DrawnItemObject* item = FELDORA_DRAWN_ITEM(object);
    if (!item->widget) {
        atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
        return states;
    }
    atk_state_set_add_state(states, ATK_STATE_ENABLED);
    atk_state_set_add_state(states, ATK_STATE_SENSITIVE);
    if (gtk_widget_get_visible(item->widget)) {
        atk_state_set_add_state(states, ATK_STATE_VISIBLE);
    }
    // Visible follows the widget's flag alone, showing needs a place as well. A marker moved off
    // the map is therefore visible but not showing.
    if (areaOfItem(item)) {
        atk_state_set_add_state(states, ATK_STATE_SHOWING);
    }
    return states;
}

gint itemIndexInParent(AtkObject* object) {
    const DrawnItemObject* item = FELDORA_DRAWN_ITEM(object);
    if (!item->widget) {
        return -1; // a dropped item is no longer among the children
    }
    return item->part < 0 ? item->index : item->part;
}

gint itemChildCount(AtkObject* object) {
    DrawnItemObject* item = FELDORA_DRAWN_ITEM(object);
    return item->parts ? gint(item->parts->size()) : 0;
}

// Hands out a new reference, which the caller releases. The negative index is refused before the
// cast for the comparison with the size.
AtkObject* itemChild(AtkObject* object, gint index) {
    DrawnItemObject* item = FELDORA_DRAWN_ITEM(object);
    if (!item->parts || index < 0 || size_t(index) >= item->parts->size()) {
        return nullptr;
    }
    return ATK_OBJECT(g_object_ref((*item->parts)[size_t(index)]));
}

// The zeros are written first, so the early returns leave an empty rectangle rather than unset
// values. Example: an item at 10, 20 in a widget placed at 5, 40 in its top-level window is at 15,
// 60 for window coordinates; with the window's origin at 100, 200 it is at 115, 260 on the screen.
void itemExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    DrawnItemObject* item = FELDORA_DRAWN_ITEM(component);
    std::optional<DrawnArea> area = item->widget ? areaOfItem(item) : std::nullopt;
    if (!area) {
        return;
    }
    int left = area->x;
    int top = area->y;
    if (coords != ATK_XY_PARENT) {
        // From the widget to its top-level window, and for the screen on to the window's origin.
        GtkWidget* top_level = gtk_widget_get_toplevel(item->widget);
        int wx = 0, wy = 0;
        // Fails when the two widgets are not both realized in one hierarchy; the empty rectangle
        // then stands.
        if (!gtk_widget_translate_coordinates(item->widget, top_level, left, top, &wx, &wy)) {
            return;
        }
        left = wx;
        top = wy;
        if (coords == ATK_XY_SCREEN) {
            GdkWindow* window = gtk_widget_get_window(top_level);
            int ox = 0, oy = 0;
            if (window) {
                gdk_window_get_origin(window, &ox, &oy);
            }
            left += ox;
            top += oy;
        }
    }
    *x = left;
    *y = top;
    *width = area->width;
    *height = area->height;
}

void itemComponentInit(gpointer iface, gpointer) {
    static_cast<AtkComponentIface*>(iface)->get_extents = itemExtents;
}

void itemClassInit(gpointer klass, gpointer) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->ref_state_set = itemStates;
    atk->get_index_in_parent = itemIndexInParent;
    atk->get_n_children = itemChildCount;
    atk->ref_child = itemChild;
}

// Registers the type on the first call. The interface is added here, before an object of the type
// can be made, since GObject refuses it once the class is initialised. The unlocked check relies
// on calls from the GTK thread.
GType drawnItemType() {
    static GType type = 0;
    if (type == 0) {
        type =
            g_type_register_static_simple(ATK_TYPE_OBJECT, "FeldoraDrawnItem", sizeof(DrawnItemObjectClass),
                                          itemClassInit, sizeof(DrawnItemObject), nullptr, GTypeFlags(0));
        const GInterfaceInfo component = {itemComponentInit, nullptr, nullptr};
        g_type_add_interface_static(type, ATK_TYPE_COMPONENT, &component);
    }
    return type;
}

// Declared ahead because makeItem and syncItems call each other: an item fills its own parts with
// the same routine.
void syncItems(AtkObject* parent, GtkWidget* widget, std::vector<AtkObject*>& objects,
               const std::vector<DrawnItem>& items, gint index);

// Returns an object with one reference, which belongs to the list it is put in. Only an item (part
// -1) gets a parts list, so the tree is two levels deep and the parts of a part are not built.
AtkObject* makeItem(AtkObject* parent, GtkWidget* widget, gint index, gint part, const DrawnItem& item) {
    auto* object = ATK_OBJECT(g_object_new(drawnItemType(), nullptr));
    DrawnItemObject* drawn = FELDORA_DRAWN_ITEM(object);
    drawn->widget = widget;
    // GObject keeps the address of this field and writes null there when the widget goes. dropItem
    // has to withdraw it with the same address while the object still exists.
    g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&drawn->widget));
    drawn->index = index;
    drawn->part = part;
    drawn->parts = part < 0 ? new std::vector<AtkObject*> : nullptr;
    atk_object_set_role(object, item.role == DrawnRole::panel ? ATK_ROLE_PANEL : ATK_ROLE_LABEL);
    atk_object_set_name(object, item.name.c_str());
    atk_object_set_description(object, item.description.c_str());
    atk_object_set_parent(object, parent);
    if (drawn->parts) {
        syncItems(object, widget, *drawn->parts, item.parts, index);
    }
    return object;
}

// Gives up the list's reference and cuts the object's ties first, parts before their item. If
// someone else still holds the object, it then reports the defunct state, index -1 and no
// children.
void dropItem(AtkObject* object) {
    DrawnItemObject* drawn = FELDORA_DRAWN_ITEM(object);
    if (drawn->parts) {
        for (AtkObject* part : *drawn->parts) {
            dropItem(part);
        }
        delete drawn->parts;
        drawn->parts = nullptr;
    }
    // The weak pointer is withdrawn before the unref, or the widget's end would later write into
    // freed memory. It may already have been cleared, hence the check.
    if (drawn->widget) {
        g_object_remove_weak_pointer(G_OBJECT(drawn->widget), reinterpret_cast<gpointer*>(&drawn->widget));
        drawn->widget = nullptr;
    }
    g_object_unref(object);
}

// Brings `objects` (the items of the widget, index < 0, or the parts of item `index`) in step
// with `items`: names in place, added or removed objects announced.
void syncItems(AtkObject* parent, GtkWidget* widget, std::vector<AtkObject*>& objects,
               const std::vector<DrawnItem>& items, gint index) {
    // Objects are matched by position, not by identity. Going from three items A, B, C to B, C
    // renames the first two objects and drops the third.
    for (size_t i = 0; i < items.size() && i < objects.size(); ++i) {
        // Compared first, so an unchanged name raises no new notification; g_strcmp0 also accepts
        // a null name.
        if (g_strcmp0(atk_object_get_name(objects[i]), items[i].name.c_str()) != 0) {
            atk_object_set_name(objects[i], items[i].name.c_str());
        }
        if (g_strcmp0(atk_object_get_description(objects[i]), items[i].description.c_str()) != 0) {
            atk_object_set_description(objects[i], items[i].description.c_str());
        }
        if (DrawnItemObject* drawn = FELDORA_DRAWN_ITEM(objects[i]); drawn->parts) {
            syncItems(objects[i], widget, *drawn->parts, items[i].parts, gint(i));
        }
    }
    // Shrinks from the end, so the indices stored in the remaining objects stay right. After the
    // pop the size equals the index of the removed object (three objects, size 2, index 2), and
    // the signal goes out while that object is still alive.
    while (objects.size() > items.size()) {
        AtkObject* gone = objects.back();
        objects.pop_back();
        g_signal_emit_by_name(parent, "children-changed::remove", guint(objects.size()), gone);
        dropItem(gone);
    }
    // The object is in the list before the signal, so a listener that asks the parent for this
    // child finds it.
    while (objects.size() < items.size()) {
        const gint at = gint(objects.size());
        objects.push_back(index < 0 ? makeItem(parent, widget, at, -1, items[size_t(at)])
                                    : makeItem(parent, widget, index, at, items[size_t(at)]));
        g_signal_emit_by_name(parent, "children-changed::add", guint(at), objects.back());
    }
}

DrawnChildren::~DrawnChildren() {
    for (AtkObject* o : objects) {
        dropItem(o);
    }
}

// ---- the widget's accessible: a plain widget accessible that also lists the drawn items ----

struct DrawnAccessible {
    GtkWidgetAccessible parent;
};
struct DrawnAccessibleClass {
    GtkWidgetAccessibleClass parent;
};

gint drawnChildCount(AtkObject* accessible) {
    DrawnChildren* children = childrenOf(widgetOf(accessible));
    return children ? gint(children->objects.size()) : 0;
}

AtkObject* drawnChild(AtkObject* accessible, gint index) {
    DrawnChildren* children = childrenOf(widgetOf(accessible));
    if (!children || index < 0 || size_t(index) >= children->objects.size()) {
        return nullptr;
    }
    return ATK_OBJECT(g_object_ref(children->objects[size_t(index)]));
}

void drawnAccessibleClassInit(gpointer klass, gpointer) {
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_n_children = drawnChildCount;
    atk->ref_child = drawnChild;
}

// The sizes come from the registered parent type, as nothing is added to it. A field put into
// DrawnAccessible would not enlarge the instance.
GType drawnAccessibleType() {
    static GType type = 0;
    if (type == 0) {
        GTypeQuery parent;
        g_type_query(GTK_TYPE_WIDGET_ACCESSIBLE, &parent);
        type = g_type_register_static_simple(GTK_TYPE_WIDGET_ACCESSIBLE, "FeldoraDrawnAccessible",
                                             guint(parent.class_size), drawnAccessibleClassInit,
                                             guint(parent.instance_size), nullptr, GTypeFlags(0));
    }
    return type;
}

} // namespace

// The accessible type is set on the widget's class, so it applies to the other widgets of that
// class too. On the stock class of a drawing area it would reach unrelated widgets, which is why
// the widget needs its own type.
void exposeDrawnItems(Gtk::Widget& widget, DrawnAreaOf areaOf, DrawnPartAreaOf partAreaOf) {
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget.gobj());
    gtk_widget_class_set_accessible_type(klass, drawnAccessibleType());
    auto* children = new DrawnChildren;
    children->areaOf = std::move(areaOf);
    children->partAreaOf = std::move(partAreaOf);
    g_object_set_data_full(G_OBJECT(widget.gobj()), kItemsKey, children,
                           [](gpointer p) { delete static_cast<DrawnChildren*>(p); });
    // The items go with the widget, not with its last reference: an assistive technology that
    // still holds one finds it defunct, and nothing asks the widget's places (its C++ object,
    // which `areaOf` refers to, is gone by now) or its accessible any more.
    g_signal_connect(
        widget.gobj(), "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
            DrawnChildren* items = childrenOf(gone);
            if (!items) {
                return;
            }
            // Cleared before the signals below, because a listener may ask for an item's place in
            // response.
            items->areaOf = nullptr;
            items->partAreaOf = nullptr;
            // Fetched only if there is something to announce, since asking for the accessible can
            // create one.
            AtkObject* parent = items->objects.empty() ? nullptr : gtk_widget_get_accessible(gone);
            while (!items->objects.empty()) {
                AtkObject* item = items->objects.back();
                items->objects.pop_back();
                g_signal_emit_by_name(parent, "children-changed::remove", guint(items->objects.size()), item);
                dropItem(item);
            }
        }),
        nullptr);
}

// Index -1 tells syncItems that these are the widget's items and not the parts of one.
void setDrawnItems(Gtk::Widget& widget, const std::vector<DrawnItem>& items) {
    DrawnChildren* children = childrenOf(widget.gobj());
    if (!children) {
        return;
    }
    syncItems(gtk_widget_get_accessible(widget.gobj()), widget.gobj(), children->objects, items, -1);
}

// Goes through the public ATK calls, so it sees what an assistive technology sees. A child without
// a name gives an empty string and so keeps its position.
std::vector<std::string> accessibleChildNames(Gtk::Widget& widget) {
    std::vector<std::string> names;
    AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
    const gint count = atk_object_get_n_accessible_children(accessible);
    for (gint i = 0; i < count; ++i) {
        AtkObject* child = atk_object_ref_accessible_child(accessible, i);
        if (child) {
            const char* name = atk_object_get_name(child);
            names.push_back(name ? name : "");
            g_object_unref(child);
        }
    }
    return names;
}

} // namespace feldora
