// The handler record every control carries: the object that receives the
// control's events (usually the screen) and one member function of that
// object per event.
//
// Screens bind handlers by copying the record out of the control, setting
// Owner and the wanted slots, and copying it back. Each slot keeps the
// member-function pointer together with the exact class and signature it was
// bound with, and calls it only on an Owner of that same class, so a call never
// goes through a mismatched member-pointer type: a slot whose class differs
// from the Owner's, or whose signature differs from the one the control raises,
// delivers nothing (as an empty slot does).
#pragma once

#include <cstring>
#include <type_traits>

class ControlBase;

namespace handler_detail {

// One distinct address per type: a tag comparable without RTTI.
template <typename T>
struct TypeTag {
    static constexpr char id = 0;
};
template <typename T>
const void* TagOf() {
    return &TypeTag<T>::id;
}

struct AnyClass;
using AnyMember = void (AnyClass::*)();

}  // namespace handler_detail

// The receiving object: a plain pointer that also remembers its class.
class HandlerOwner {
public:
    HandlerOwner() = default;
    template <typename T>
    HandlerOwner(T* object) : object_(object), type_(object ? handler_detail::TagOf<T>() : nullptr) {}  // NOLINT
    HandlerOwner(std::nullptr_t) {}  // NOLINT

    explicit operator bool() const { return object_ != nullptr; }
    void* Object() const { return object_; }
    const void* Type() const { return type_; }
    bool operator==(const HandlerOwner& other) const { return object_ == other.object_; }

private:
    void* object_ = nullptr;
    const void* type_ = nullptr;
};

// A member function of some class, called on an owner of that class with the
// control first and then the event's arguments.
class HandlerSlot {
public:
    // Binds `function` of class T taking (ControlBase*, Args...) and answering R.
    template <typename T, typename R, typename... Args>
    void Bind(R (T::*function)(ControlBase*, Args...)) {
        using Member = R (T::*)(ControlBase*, Args...);
        static_assert(sizeof(Member) <= sizeof(storage_), "member pointer too large");
        Clear();
        if (function == nullptr) return;
        std::memcpy(storage_, &function, sizeof(Member));
        ownerType_ = handler_detail::TagOf<T>();
        signature_ = handler_detail::TagOf<R(Args...)>();
        thunk_ = reinterpret_cast<void (*)()>(&Thunk<T, R, Args...>);
    }
    // Binds `function` of class T to one fixed receiver: the call reaches
    // `receiver` whatever the record's Owner is (a screen taking over a
    // control's event without disturbing the Owner its other slots rely on).
    template <typename T, typename R, typename... Args>
    void BindReceiver(T* receiver, R (T::*function)(ControlBase*, Args...)) {
        using Member = R (T::*)(ControlBase*, Args...);
        static_assert(sizeof(Member) + sizeof(T*) <= sizeof(storage_), "member pointer too large");
        Clear();
        if (receiver == nullptr || function == nullptr) return;
        std::memcpy(storage_, &function, sizeof(Member));
        std::memcpy(storage_ + sizeof(Member), &receiver, sizeof(T*));
        ownerType_ = FixedReceiverTag();
        signature_ = handler_detail::TagOf<R(Args...)>();
        thunk_ = reinterpret_cast<void (*)()>(&ReceiverThunk<T, R, Args...>);
    }
    void Clear() { *this = HandlerSlot(); }
    bool IsSet() const { return thunk_ != nullptr; }

    // Whether a call with this owner and signature reaches a function.
    template <typename R, typename... Args>
    bool Accepts(const HandlerOwner& owner) const {
        if (thunk_ == nullptr || signature_ != handler_detail::TagOf<R(Args...)>()) return false;
        return ownerType_ == FixedReceiverTag() || (owner && owner.Type() == ownerType_);
    }

    // Calls the bound function; false (and nothing called) when the slot is
    // empty, the owner is none, or either does not match the binding.
    template <typename... Args>
    bool Call(const HandlerOwner& owner, ControlBase* control, Args... args) const {
        if (!Accepts<void, Args...>(owner)) return false;
        reinterpret_cast<void (*)(const HandlerSlot&, void*, ControlBase*, Args...)>(thunk_)(*this, owner.Object(),
                                                                                           control, args...);
        return true;
    }
    // The same for a function that answers a value; `result` is set only
    // when a function was called.
    template <typename R, typename... Args>
    bool CallFor(R& result, const HandlerOwner& owner, ControlBase* control, Args... args) const {
        if (!Accepts<R, Args...>(owner)) return false;
        result = reinterpret_cast<R (*)(const HandlerSlot&, void*, ControlBase*, Args...)>(thunk_)(
            *this, owner.Object(), control, args...);
        return true;
    }

private:
// GCC 12 at -O3 follows the call through a thunk bound for another owner type,
// a path Accepts never lets through, and reports the owner as out of bounds.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
    template <typename T, typename R, typename... Args>
    static R Thunk(const HandlerSlot& slot, void* object, ControlBase* control, Args... args) {
        R (T::*function)(ControlBase*, Args...) = nullptr;
        std::memcpy(&function, slot.storage_, sizeof function);
        return (static_cast<T*>(object)->*function)(control, args...);
    }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic pop
#endif

    template <typename T, typename R, typename... Args>
    static R ReceiverThunk(const HandlerSlot& slot, void*, ControlBase* control, Args... args) {
        R (T::*function)(ControlBase*, Args...) = nullptr;
        T* receiver = nullptr;
        std::memcpy(&function, slot.storage_, sizeof function);
        std::memcpy(&receiver, slot.storage_ + sizeof function, sizeof receiver);
        return (receiver->*function)(control, args...);
    }
    static const void* FixedReceiverTag() { return handler_detail::TagOf<HandlerSlot>(); }

    alignas(handler_detail::AnyMember) unsigned char storage_[2 * sizeof(handler_detail::AnyMember)] = {};
    const void* ownerType_ = nullptr;
    const void* signature_ = nullptr;
    void (*thunk_)() = nullptr;
};

// A slot whose signature is fixed: only functions of that form bind to it.
template <typename... Args>
class TypedHandler : public HandlerSlot {
public:
    template <typename T>
    void Bind(void (T::*function)(ControlBase*, Args...)) {
        HandlerSlot::Bind(function);
    }
    template <typename T>
    void BindReceiver(T* receiver, void (T::*function)(ControlBase*, Args...)) {
        HandlerSlot::BindReceiver(receiver, function);
    }
    bool Call(const HandlerOwner& owner, ControlBase* control, Args... args) const {
        return HandlerSlot::Call<Args...>(owner, control, args...);
    }
};

struct EventHandlers {
    HandlerOwner Owner;
    TypedHandler<int, int> MouseMove;
    TypedHandler<int, int, int> MouseDown;
    TypedHandler<int, int, int> MouseUp;
    TypedHandler<int> KeyDown;
    TypedHandler<int> KeyUp;
    TypedHandler<const char*> Char;
    TypedHandler<> MouseEnter;
    TypedHandler<> MouseLeave;
    TypedHandler<> Click;
    TypedHandler<int, int, int> DoubleClick;
    TypedHandler<int, int> DragBegin;
    TypedHandler<ControlBase*> Drop;
    TypedHandler<int, int> DragMove;
    TypedHandler<int> Wheel;
    // Events whose form each kind gives; Kind2 is the after-draw (paint) event
    // of top-level controls and takes no arguments.
    HandlerSlot Kind1;
    HandlerSlot Kind2;
    HandlerSlot Kind3;
    HandlerSlot Kind4;
    HandlerSlot Kind5;
    HandlerSlot Kind6;
};

static_assert(std::is_trivially_copyable_v<EventHandlers>, "screens copy the record out and back");
