// The one template of every command wrapper: walks the command's parameter
// list in order (the injected values "state", "handed" and "app", then the
// page's named arguments), stops at the first value it cannot get, calls the
// body with what it got, and answers the call once: the body's value as JSON
// text, its AppError as {"kind","message"}, or a failure as a JSON string.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app_error.hpp"
#include "app/forms/answer.hpp"
#include "app/forms/call_args.hpp"
#include "app/forms/kinds.hpp"
#include "app/forms/web_page.hpp"
#include "app/services/state.hpp"
#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "core/machine/machine.hpp"
#include "core/preset/preset.hpp"
#include "shell/call.hpp"

namespace torvane::app {

// The name of an argument's form as the argument table writes it.
template <class T>
struct FormName;
template <>
struct FormName<std::string> {
  static std::string name() { return "text"; }
};
template <>
struct FormName<std::filesystem::path> {
  static std::string name() { return "path"; }
};
template <>
struct FormName<base::Uuid> {
  static std::string name() { return "UUID"; }
};
template <>
struct FormName<std::uint32_t> {
  static std::string name() { return "u32"; }
};
template <>
struct FormName<std::uint64_t> {
  static std::string name() { return "u64"; }
};
template <>
struct FormName<forms::Usize> {
  static std::string name() { return "usize"; }
};
template <>
struct FormName<double> {
  static std::string name() { return "f64"; }
};
template <>
struct FormName<bool> {
  static std::string name() { return "boolean"; }
};
template <>
struct FormName<forms::SecretText> {
  static std::string name() { return "secret text"; }
};
template <>
struct FormName<forms::WebPage> {
  static std::string name() { return "WebPage"; }
};
// A progress channel: the page sends the id of a channel it made.
template <>
struct FormName<shell::Channel> {
  static std::string name() { return "channel"; }
};
// The machine profile and the preset, which several command families read.
template <>
struct FormName<core::MachineProfile> {
  static std::string name() { return "MachineProfile"; }
};
template <>
struct FormName<core::ProcessPreset> {
  static std::string name() { return "ProcessPreset"; }
};
template <class T>
struct FormName<std::vector<T>> {
  static std::string name() { return "list of " + FormName<T>::name(); }
};

// An argument key as a template argument: Arg<"pending_id", base::Uuid>.
template <std::size_t N>
struct ArgKey {
  char text[N]{};
  constexpr ArgKey(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A named argument of the page: required unless `Optional` (then absent or
// null is none). A path is checked to name a file before the body sees it
// (`checked_path`), unless the body only compares it as a text.
template <ArgKey Key, class Form, bool Optional = false, bool CheckedPath = true>
struct Arg {
  static constexpr std::string_view key = Key.view();
  static constexpr bool optional = Optional;
  static constexpr bool injected = false;
  static constexpr bool checked_path = CheckedPath;
  using form = Form;
  using value_type = std::conditional_t<Optional, std::optional<Form>, Form>;
};

// The injected values; the body receives AppState&, HandedOver& and AppContext&.
struct GivenState {
  static constexpr std::string_view key = "state";
  static constexpr bool injected = true;
  using value_type = std::shared_ptr<AppState>;
};
struct GivenHanded {
  static constexpr std::string_view key = "handed";
  static constexpr bool injected = true;
  using value_type = HandedOver*;
};
struct GivenApp {
  static constexpr std::string_view key = "app";
  static constexpr bool injected = true;
  using value_type = AppContext*;
};

// One entry of a wrapper's parameter list, for the table's checks.
struct WrapperParam {
  std::string key;
  std::string form;  // empty for an injected value
  bool optional = false;
  bool injected = false;
  friend bool operator==(const WrapperParam&, const WrapperParam&) = default;
};

template <class... P>
std::vector<WrapperParam> describe_params() {
  std::vector<WrapperParam> list;
  (
      [&] {
        if constexpr (P::injected)
          list.push_back({std::string(P::key), "", false, true});
        else
          list.push_back({std::string(P::key), FormName<typename P::form>::name(), P::optional, false});
      }(),
      ...);
  return list;
}

// The text a call gets when the state it needs is not there yet.
std::string state_not_ready_text(std::string_view command);

// A failure text as the JSON string the page receives.
std::string failure_json(std::string_view text);

// Why a path the page gave cannot name a file, before any file is touched:
// a NUL would cut it short at the system's door, and a relative path would
// be taken from wherever the program happened to start.
std::optional<AppError> path_refusal(const std::filesystem::path& path);

namespace wrapper_detail {

struct Walk {
  std::string_view name;
  AppContext& context;
  const shell::Call& call;
  const forms::CallArgs& args;
  std::string failure;
  std::optional<AppError> refused;  // a failure the page gets as an AppError
};

template <class T>
struct is_path_form : std::false_type {};
template <>
struct is_path_form<std::filesystem::path> : std::true_type {};
template <>
struct is_path_form<std::vector<std::filesystem::path>> : std::true_type {};

template <class V>
std::optional<AppError> refuse_paths(const V& value) {
  if constexpr (std::same_as<V, std::filesystem::path>) {
    return path_refusal(value);
  } else if constexpr (std::same_as<V, std::vector<std::filesystem::path>>) {
    for (const auto& p : value)
      if (auto refused = path_refusal(p)) return refused;
    return std::nullopt;
  } else {
    if (value) return refuse_paths(*value);
    return std::nullopt;
  }
}

template <class P>
bool take(Walk& walk, std::optional<typename P::value_type>& out) {
  if constexpr (std::same_as<P, GivenState>) {
    auto state = walk.context.app_state();
    if (!state) {
      walk.failure = state_not_ready_text(walk.name);
      return false;
    }
    out = std::move(state);
  } else if constexpr (std::same_as<P, GivenHanded>) {
    out = &walk.context.handed;
  } else if constexpr (std::same_as<P, GivenApp>) {
    out = &walk.context;
  } else if constexpr (std::same_as<typename P::form, shell::Channel>) {
    auto id = forms::read_command_argument<std::uint64_t>(walk.args, walk.name, P::key);
    if (!id) {
      walk.failure = std::move(id.error());
      return false;
    }
    out = walk.call.channel(*id);
  } else {
    auto read = [&] {
      if constexpr (P::optional)
        return forms::read_optional_command_argument<typename P::form>(walk.args, walk.name, P::key);
      else
        return forms::read_command_argument<typename P::form>(walk.args, walk.name, P::key);
    }();
    if (!read) {
      walk.failure = std::move(read.error());
      return false;
    }
    if constexpr (is_path_form<typename P::form>::value && P::checked_path) {
      if (auto refused = refuse_paths(*read)) {
        walk.refused = std::move(refused);
        return false;
      }
    }
    out = std::move(*read);
  }
  return true;
}

template <class V>
decltype(auto) pass(V& value) {
  if constexpr (std::same_as<V, std::shared_ptr<AppState>>)
    return *value;
  else if constexpr (std::is_pointer_v<V>)
    return *value;
  else
    return std::move(value);
}

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<expected<T, E>> : std::true_type {};

template <class T>
void resolve_value(const shell::Responder& responder, const T& value) {
  if constexpr (std::same_as<T, std::nullptr_t>)
    responder.resolve("null");
  else
    responder.resolve(forms::write_answer(value));
}

template <class R>
void answer(const shell::Responder& responder, R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    if (!result) {
      responder.reject(app_error_json(result.error()));
    } else if constexpr (std::is_void_v<typename T::value_type>) {
      responder.resolve("null");
    } else {
      resolve_value(responder, *result);
    }
  } else {
    resolve_value(responder, result);
  }
}

// An exception that a body let out, as the AppError the page gets.
AppError escaped_failure(std::string_view command, std::exception_ptr error);

}  // namespace wrapper_detail

// Runs one call through the template: the arguments parsed once, the
// parameters taken in order, the body called, the call answered once.
template <auto Body, class... P>
void run_wrapper(AppContext& context, const shell::Call& call) {
  using namespace wrapper_detail;
  const std::string_view name = call.name;
  auto parsed = forms::parse_call_arguments(call.args_text);
  if (!parsed) {
    call.responder.reject(failure_json(parsed.error()));
    return;
  }
  Walk walk{name, context, call, *parsed, {}, {}};
  std::tuple<std::optional<typename P::value_type>...> values;
  const bool all = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (take<P>(walk, std::get<I>(values)) && ...);
  }(std::index_sequence_for<P...>{});
  if (!all) {
    call.responder.reject(walk.refused ? app_error_json(*walk.refused) : failure_json(walk.failure));
    return;
  }
  try {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      using R = std::invoke_result_t<decltype(Body), decltype(pass(*std::get<I>(values)))...>;
      if constexpr (std::is_void_v<R>) {
        std::invoke(Body, pass(*std::get<I>(values))...);
        call.responder.resolve("null");
      } else {
        answer(call.responder, std::invoke(Body, pass(*std::get<I>(values))...));
      }
    }(std::index_sequence_for<P...>{});
  } catch (...) {
    call.responder.reject(app_error_json(escaped_failure(name, std::current_exception())));
  }
}

// Where a row's body runs.
enum class Runs : std::uint8_t {
  handler,   // inside the command handler, answered before it returns
  task,      // a detached task on a command worker
  blocking,  // a task whose body waits for work on the blocking pool
};

struct CommandRow {
  std::string_view name;
  Runs runs = Runs::task;
  void (*run)(AppContext&, const shell::Call&) = nullptr;
  std::vector<WrapperParam> (*params)() = nullptr;
};

template <auto Body, class... P>
constexpr CommandRow command_row(std::string_view name, Runs runs) {
  return CommandRow{name, runs, &run_wrapper<Body, P...>, &describe_params<P...>};
}

}  // namespace torvane::app
