#include "ui/widgets/drawn_items.h"

#include <gtk/gtk-a11y.h>

namespace feldora {

namespace {

constexpr const char* kItemsKey = "feldora-drawn-items";

// The accessible children of one widget, owned by the widget.
struct DrawnChildren {
    std::vector<AtkObject*> objects;
    ~DrawnChildren() {
        for (AtkObject* o : objects) {
            g_object_unref(o);
        }
    }
};

DrawnChildren* childrenOf(GtkWidget* widget) {
    return widget ? static_cast<DrawnChildren*>(g_object_get_data(G_OBJECT(widget), kItemsKey)) : nullptr;
}

GtkWidget* widgetOf(AtkObject* accessible) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible));
}

// The widget's accessible: a plain widget accessible that also lists the drawn items.
struct DrawnAccessible {
    GtkWidgetAccessible parent;
};
struct DrawnAccessibleClass {
    GtkWidgetAccessibleClass parent;
};

GType drawnAccessibleType();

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

// One drawn item: a plain accessible object below the widget's.
AtkObject* makeItem(AtkObject* parent, const DrawnItem& item) {
    auto* object = ATK_OBJECT(g_object_new(ATK_TYPE_OBJECT, nullptr));
    atk_object_set_role(object, ATK_ROLE_LABEL);
    atk_object_set_name(object, item.name.c_str());
    atk_object_set_description(object, item.description.c_str());
    atk_object_set_parent(object, parent);
    return object;
}

} // namespace

void exposeDrawnItems(Gtk::Widget& widget) {
    GtkWidgetClass* klass = GTK_WIDGET_GET_CLASS(widget.gobj());
    gtk_widget_class_set_accessible_type(klass, drawnAccessibleType());
    g_object_set_data_full(G_OBJECT(widget.gobj()), kItemsKey, new DrawnChildren,
                           [](gpointer p) { delete static_cast<DrawnChildren*>(p); });
}

void setDrawnItems(Gtk::Widget& widget, const std::vector<DrawnItem>& items) {
    DrawnChildren* children = childrenOf(widget.gobj());
    if (!children) {
        return;
    }
    AtkObject* parent = gtk_widget_get_accessible(widget.gobj());
    std::vector<AtkObject*>& objects = children->objects;
    for (size_t i = 0; i < items.size() && i < objects.size(); ++i) {
        if (g_strcmp0(atk_object_get_name(objects[i]), items[i].name.c_str()) != 0) {
            atk_object_set_name(objects[i], items[i].name.c_str());
        }
        if (g_strcmp0(atk_object_get_description(objects[i]), items[i].description.c_str()) != 0) {
            atk_object_set_description(objects[i], items[i].description.c_str());
        }
    }
    while (objects.size() > items.size()) {
        AtkObject* gone = objects.back();
        objects.pop_back();
        g_signal_emit_by_name(parent, "children-changed::remove", guint(objects.size()), gone);
        g_object_unref(gone);
    }
    while (objects.size() < items.size()) {
        objects.push_back(makeItem(parent, items[objects.size()]));
        g_signal_emit_by_name(parent, "children-changed::add", guint(objects.size() - 1), objects.back());
    }
}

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
