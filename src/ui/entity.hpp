#pragma once
// Entities: pieces of application state handed out as strong handles (Entity<T>) and weak
// handles (WeakEntity<T>). The state lives as long as a strong handle does: a window keeps its
// root view's entity, so closing the window lets the entity go, and a task holding only a weak
// handle finds out at its next upgrade or update. `update` lends the state out for a change;
// `Context::notify` asks every window whose root view is that entity to repaint.
// Main thread only (handles may be moved between threads but not dereferenced off it): reading
// an entity and lending it out through a Context assert it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "ui/element.hpp"
#include "ui/main_thread.hpp"

namespace vexmor::ui {

class App;
class Window;

namespace detail {
void notify_entity(App& app, std::uint64_t entity_id);
std::uint64_t next_entity_id();
} // namespace detail

template <typename T>
struct EntityCell {
    std::uint64_t id;
    T value;
};

template <typename T>
class Entity;
template <typename T>
class WeakEntity;

// What an entity's update and render see besides the state itself.
template <typename T>
class Context {
public:
    Context(App& app, std::shared_ptr<EntityCell<T>> cell)
        : m_app(app)
        , m_cell(std::move(cell))
    {
        // Every update and every render of an entity passes here.
        VEXMOR_ASSERT_MAIN_THREAD("entities are read and updated on the main thread only");
    }
    App& app() const { return m_app; }
    Entity<T> entity() const;
    WeakEntity<T> weak_entity() const;
    std::uint64_t entity_id() const { return m_cell->id; }
    // Asks the windows that show this entity to draw a new frame.
    void notify() const { detail::notify_entity(m_app, m_cell->id); }

    // Wraps `f(T&, const Event&, Window&, Context<T>&)` into a listener that reaches the entity
    // through a weak handle and does nothing once the entity is gone.
    template <typename F>
    auto listener(F f) const
    {
        return [weak = weak_entity(), f = std::move(f)](const auto& event, Window& window, App& app) {
            weak.update(app, [&](T& state, Context<T>& cx) { f(state, event, window, cx); });
        };
    }

private:
    App& m_app;
    std::shared_ptr<EntityCell<T>> m_cell;
};

template <typename T>
class Entity {
public:
    // A new entity holding `value`.
    static Entity create(T value)
    {
        return Entity(std::make_shared<EntityCell<T>>(EntityCell<T> { detail::next_entity_id(), std::move(value) }));
    }

    std::uint64_t id() const { return m_cell->id; }
    const T& read() const
    {
        VEXMOR_ASSERT_MAIN_THREAD("entities are read and updated on the main thread only");
        return m_cell->value;
    }

    // Runs f(T&, Context<T>&) and returns what it returns.
    template <typename F>
    decltype(auto) update(App& app, F&& f) const
    {
        Context<T> cx(app, m_cell);
        return std::forward<F>(f)(m_cell->value, cx);
    }

    WeakEntity<T> downgrade() const;
    friend bool operator==(const Entity& a, const Entity& b) { return a.m_cell == b.m_cell; }

    explicit Entity(std::shared_ptr<EntityCell<T>> cell)
        : m_cell(std::move(cell))
    {
    }
    const std::shared_ptr<EntityCell<T>>& cell() const { return m_cell; }

private:
    std::shared_ptr<EntityCell<T>> m_cell;
};

template <typename T>
class WeakEntity {
public:
    WeakEntity() = default;
    explicit WeakEntity(std::weak_ptr<EntityCell<T>> cell)
        : m_cell(std::move(cell))
    {
    }

    std::optional<Entity<T>> upgrade() const
    {
        if (auto cell = m_cell.lock())
            return Entity<T>(std::move(cell));
        return std::nullopt;
    }
    bool is_gone() const { return m_cell.expired(); }

    // Runs f(T&, Context<T>&) when the entity still exists. Returns whether it ran (for an f
    // without a result) or f's result when it ran.
    template <typename F>
    auto update(App& app, F&& f) const
    {
        using R = std::invoke_result_t<F&, T&, Context<T>&>;
        auto entity = upgrade();
        if constexpr (std::is_void_v<R>) {
            if (!entity)
                return false;
            entity->update(app, std::forward<F>(f));
            return true;
        } else {
            if (!entity)
                return std::optional<R>();
            return std::optional<R>(entity->update(app, std::forward<F>(f)));
        }
    }

private:
    std::weak_ptr<EntityCell<T>> m_cell;
};

template <typename T>
WeakEntity<T> Entity<T>::downgrade() const
{
    return WeakEntity<T>(m_cell);
}

template <typename T>
Entity<T> Context<T>::entity() const
{
    return Entity<T>(m_cell);
}

template <typename T>
WeakEntity<T> Context<T>::weak_entity() const
{
    return WeakEntity<T>(m_cell);
}

// A window's root view: an entity whose type has `Element render(Window&, Context<T>&)`, or a
// plain function (for stateless windows and tests). The view keeps its entity alive.
class View {
public:
    using RenderFn = std::function<Element(Window&, App&)>;

    template <typename T>
    static View of(Entity<T> entity)
    {
        View view;
        view.m_entity_id = entity.id();
        view.m_keep = entity.cell();
        view.m_render = [cell = std::weak_ptr<EntityCell<T>>(entity.cell())](Window& window, App& app) {
            auto strong = cell.lock();
            if (!strong)
                return Element();
            Context<T> cx(app, strong);
            return strong->value.render(window, cx);
        };
        return view;
    }
    static View from_fn(RenderFn render)
    {
        View view;
        view.m_render = std::move(render);
        return view;
    }

    Element render(Window& window, App& app) const { return m_render ? m_render(window, app) : Element(); }
    // The entity shown, or 0 for a function view.
    std::uint64_t entity_id() const { return m_entity_id; }

private:
    RenderFn m_render;
    std::shared_ptr<void> m_keep;
    std::uint64_t m_entity_id = 0;
};

} // namespace vexmor::ui
