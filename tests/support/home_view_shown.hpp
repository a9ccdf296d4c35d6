#pragma once
// A signed-in Launcher's main window shown offscreen, for the home view's tests: the window,
// the entity, changes followed by a repaint, and lookups of the home view's parts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher.hpp"
#include "support/element_checks.hpp"
#include "ui/offscreen.hpp"
#include "windowed/assets.hpp"

namespace vexmor::test {

inline auth::Account account(const char* name)
{
    auth::Account a;
    a.name = name;
    a.uuid = "4566e69fc90748ee8d71d7ba5aa00d20";
    return a;
}

inline launcher::Launcher signed_in()
{
    launcher::Launcher l;
    l.sign_in.state = launcher::LoginState::SignedIn;
    l.play.status = "Checking for updates...";
    l.play.button_label = "Loading...";
    return l;
}

inline const ui::Element* find_text(const ui::Element& e, const std::string& text)
{
    return find_element(e, [&](const ui::Element& x) { return x.kind() == ui::Element::Kind::Text && x.text() == text; });
}

inline const ui::Element* find_image(const ui::Element& e, const ui::SharedImage& image)
{
    return find_element(e, [&](const ui::Element& x) { return x.kind() == ui::Element::Kind::Image && x.image() == image; });
}

struct Shown {
    ui::Offscreen screen;
    ui::Entity<launcher::Launcher> entity;

    explicit Shown(launcher::Launcher launcher, ui::Size size = { 882, 536 }, float scale = 1)
        : screen(size, scale)
        , entity(screen.app().new_entity(std::move(launcher)))
    {
        screen.app().set_asset_source(std::make_shared<assets::Assets>());
        screen.show(ui::View::of(entity));
    }
    ui::Window& window() { return screen.window(); }
    const launcher::Launcher& state() { return entity.read(); }
    std::optional<ui::Rect> bounds(const ui::ElementId& id) { return screen.bounds(id); }
    // The home view's root: the root's second child, after the background scene.
    const ui::Element& home() { return window().last_tree()->child_elements().at(1); }
    const ui::Element& panel() { return home().child_elements().at(0); }
    // The news column inside "notes".
    const ui::Element& news_column() { return window().find("notes")->child_elements().at(0); }
    // The log list's rows, in order.
    const std::vector<ui::Element>& log_rows() { return window().find("log")->child_elements().at(0).child_elements(); }
    void change(const std::function<void(launcher::Launcher&)>& f)
    {
        entity.update(screen.app(), [&](launcher::Launcher& l, ui::Context<launcher::Launcher>& cx) {
            f(l);
            cx.notify();
        });
        screen.settle();
    }
};

} // namespace vexmor::test
