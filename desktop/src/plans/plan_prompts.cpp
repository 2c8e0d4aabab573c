/*
 * Holds the prompt texts and fills their {name} slots. For a stored session, plan_session_prompt
 * picks a profile by session type and fills its template with target, title and context. For a
 * method session, find_method looks up the spec and method_first_message fills the command line,
 * then the protocol around it. Both rely on fill_template, which makes a single pass and never
 * rescans inserted text. Profiles and specs are constants of the program, so references and
 * pointers to them stay valid.
 */
#include "plans/plan_prompts.h"

#include <array>

namespace kelm::desktop {

namespace {

// The texts exactly as sent: each raw string holds its lines with their line
// feeds; there is no line feed after the last line.
constexpr std::string_view kPlanPrompt =
    R"kelm(Ты — plan-сессия kelm по цели {target} «{title}». Работай как /linear:work в plan mode:
1. Первым сообщением дай статус-резолв цели: свободна / уже есть сессия / блокеры / можно ли брать и почему.
2. Сам поресерчь репо и Linear, выкати краткий план + микро-понимание.
3. Тудушки веди через TodoWrite (плоский список с репо в скобках, если кросс-репо).
4. Финальный план выкати обычным сообщением прямо в чат (markdown), НЕ в plan-файл (оператор его не видит).
5. Когда план готов — заверши его вызовом ExitPlanMode (это поднимет оператору гейт выхода из plan-режима с выбором автономии). До вызова ExitPlanMode — только анализ, read-only, никаких мутаций.

Контекст Linear:
{context})kelm";

// Has no {title} slot, so the title can reach this prompt only as part of {target}.
constexpr std::string_view kHuntPrompt =
    R"kelm(Ты — hunt-сессия kelm: найди корень бага {target}. Работай детективом, научным методом:
1. Зафиксируй симптом: что сломано, как воспроизвести, что ожидалось.
2. Собери улики (логи, код, история изменений), выдвинь 2-3 гипотезы и проверь каждую фактами.
3. Root cause докажи: точное место (file:line), механизм поломки, почему проявляется именно так.
4. Финалом — отчёт в чат: симптом → root cause → доказательство → предложение фикса (сам фикс НЕ делай).
Только анализ, read-only: код не правь — фикс уходит отдельной task-сессией.

Контекст Linear:
{context})kelm";

// Meant to work before an issue exists: with an empty key, {target} becomes the session's title.
constexpr std::string_view kResearchPrompt =
    R"kelm(Ты — research-сессия kelm по теме {target}. Режим — только исследование:
1. Разберись в вопросе: репо, код, доки, Linear (если контекст есть ниже).
2. Выводы выкатывай обычными сообщениями прямо в чат (markdown), по ходу — не копи всё до конца.
3. Финалом дай сжатую сводку: что выяснено, варианты/рекомендация, открытые вопросы.
4. Если из ресерча родилась конкретная работа — предложи оператору оформить её в Linear (issue ещё не существует — это нормально для ресерча).
Никаких мутаций: не редактируй файлы, не пиши в Linear, не запускай команды с побочками.

Контекст Linear:
{context})kelm";

// The only session template without {target} and {context}; plan_session_prompt passes both
// anyway, and they go unused.
constexpr std::string_view kFreePrompt =
    R"kelm(Ты — свободная сессия kelm «{title}». Без протокола: жди задач оператора и выполняй их. Первым сообщением коротко скажи, в какой папке работаешь и что видишь в ней (1-2 строки).)kelm";

// The slot stands at the very start so that the message opens with the slash command itself.
constexpr std::string_view kProtocolHead = R"kelm({first_line}

ВАЖНО — ты работаешь внутри модалки kelm (headless, без TTY, оператор видит только структурированные блоки). Протокол:)kelm";

// The braces of the JSON sample need no escaping, because fill_template replaces a brace only when
// a known name and a closing brace follow it. The block's language name stands both in the prose
// and in the sample, so the two must change together.
constexpr std::string_view kScheduleProtocolBody =
    R"kelm(1. Прочитай инициативу/проекты цели по канону команды (приоритеты, blocked-by, дневные даты). НИЧЕГО не пиши в Linear до явного «Apply».
2. Когда черновик расписания готов, выведи его ПОСЛЕДНИМ в сообщении fenced-блоком с языком kelm-schedule (строго валидный JSON):
```kelm-schedule
{"title":"<инициатива/скоуп>","projects":[{"key":"<имя или id проекта>","name":"...","start":"YYYY-MM-DD","target":"YYYY-MM-DD","blockedBy":["<key другого проекта>"],"issues":[{"key":"DRAVO-NN","title":"...","due":"YYYY-MM-DD"}]}]}
```
Порядок projects — топологический по blocked-by; даты — дневные; issues — только с дедлайнами или критичные.
3. После блока — остановись и жди. Оператор пришлёт «Apply» с финальным расписанием (мог двигать бары и добавлять рёбра) — применяй РОВНО присланное через Linear MCP: project start/target, issue dueDate, новые blocked-by рёбра.
4. После применения выведи отчёт fenced-блоком kelm-apply-report:
```kelm-apply-report
{"ops":[{"key":"...","title":"...","id":"...","status":"updated|skipped|failed","error":null}],"summary":"..."}
```)kelm";

// The issue key serves as the row's id here and comes back as both key and id in the apply report,
// which lets a result be matched to its row.
constexpr std::string_view kTriageProtocolBody =
    R"kelm(1. Прочитай очередь Triage по канону команды и сформируй предложения (product/kind labels, priority, project) по КАЖДОЙ issue. НИЧЕГО не пиши в Linear до явного «Apply».
2. Когда предложения готовы, выведи их ПОСЛЕДНИМ в сообщении fenced-блоком с языком kelm-triage (строго валидный JSON):
```kelm-triage
{"rows":[{"id":"DRAVO-NN","title":"...","product":"selvo|tovik|pellion|...","kind":"bug|feature|chore|docs","priority":1,"project":"имя проекта или null","reason":"1 строка почему","severity":"high|med|low"}]}
```
priority — числом Linear (1=Urgent, 2=High, 3=Medium, 4=Low); severity — твоя оценка остроты для цвето-кодирования.
3. После блока — остановись и жди. Оператор пришлёт «Apply» со списком принятых строк (decision per issue) — применяй РОВНО принятые через Linear MCP (labels/priority/project + перевод из Triage по канону), отклонённые НЕ трогай.
4. После применения выведи отчёт fenced-блоком kelm-apply-report:
```kelm-apply-report
{"ops":[{"key":"DRAVO-NN","title":"...","id":"DRAVO-NN","status":"updated|skipped|failed","error":null}],"summary":"..."}
```)kelm";

// The only protocol without an Apply step and an apply report, since a hunt writes nothing.
// Findings nest: each entry of "children" has the shape of a finding.
constexpr std::string_view kHuntProtocolBody =
    R"kelm(1. Проведи охоту по канону команды: root cause + находки с доказательствами. НИЧЕГО не пиши в Linear и не правь код.
2. Когда отчёт готов, выведи его ПОСЛЕДНИМ в сообщении fenced-блоком с языком kelm-hunt-report (строго валидный JSON):
```kelm-hunt-report
{"target":"<цель>","rootCause":"<суть корневой причины>","summary":"<1-3 строки>","findings":[{"key":"F1","title":"...","desc":"что не так","repro":"как воспроизвести","recommendation":"как чинить","severity":"high|med|low","children":[{...под-находки той же формы...}]}]}
```
3. После блока — остановись и жди (оператор может задать вопросы обычным текстом; отвечай и при необходимости перевыкатывай обновлённый блок).)kelm";

// The only protocol body with a slot of its own: {method} takes the spec's name, so for "plan" the
// sample begins with "method":"plan".
constexpr std::string_view kDraftProtocolBody =
    R"kelm(1. Работай по канону команды, но НИЧЕГО не пиши в Linear до явного сообщения «Apply» от оператора. Вопросы задать некому — принимай разумные дефолты и помечай их в черновике.
2. Когда черновик готов, выведи его ПОСЛЕДНИМ в сообщении fenced-блоком с языком kelm-draft (строго валидный JSON):
```kelm-draft
{"method":"{method}","title":"<цель>","initiative":{"key":"...","name":"...","isNew":false},"projects":[{"key":"P1|DRAVO-NN","name":"...","isNew":true,"start":"YYYY-MM-DD","target":"YYYY-MM-DD","issues":[{"key":"I1|DRAVO-NN","title":"...","kind":"feature|bug|chore|docs","ac":["..."],"blockedBy":["I0"],"due":"YYYY-MM-DD","isNew":true}]}]}
```
initiative опциональна (null, если не нужна); у существующих узлов isNew:false и реальный ключ DRAVO-NN; у новых — локальные ключи P1/I1 и isNew:true; ac — списком строк; blockedBy — ключами из этого же черновика или DRAVO-NN.
3. После блока — остановись и жди. Оператор пришлёт «Apply» с финальным JSON (мог отредактировать черновик) — применяй РОВНО присланное через Linear MCP, ничего сверх.
4. После применения выведи отчёт fenced-блоком kelm-apply-report (per-op, не общий boolean):
```kelm-apply-report
{"ops":[{"key":"I1","title":"...","id":"DRAVO-NN","status":"created|updated|skipped|failed","error":null}],"summary":"..."}
```
Если часть операций упала — статус failed с error, остальные не откатывай: оператор перепошлёт Apply только недосозданного.)kelm";

// The values are positional and follow the member order of SessionTypeProfile. Two neighbouring
// strings or the two flags could be swapped without a compile error.
const SessionTypeProfile kPlan{kPlanPrompt, true, "planning", "plan · ресерч", false};
const SessionTypeProfile kResearch{kResearchPrompt, true, "planning", "research · ресерч", true};
const SessionTypeProfile kHunt{kHuntPrompt, true, "planning", "hunt · поиск бага", true};
// Differs from the other three in starting as "executing": there is no plan to approve first.
const SessionTypeProfile kFree{kFreePrompt, false, "executing", "свободная сессия", false};

// The protocol bodies follow kProtocolHead after a line feed.
constexpr std::array<MethodSpec, 4> kMethods = {{
    {"plan", "/linear:plan {target}", kDraftProtocolBody},
    {"triage", "/linear:triage", kTriageProtocolBody},
    {"hunt", "/hunt {target}", kHuntProtocolBody},
    {"schedule", "/linear:schedule {target}", kScheduleProtocolBody},
}};

}  // namespace

// Falls back to the plan profile for an empty or unknown type, so it never fails; a new type needs
// its own branch here, or it silently gets the plan prompt.
const SessionTypeProfile& session_type_profile(std::string_view session_type) {
  if (session_type == "hunt") return kHunt;
  if (session_type == "research") return kResearch;
  if (session_type == "regular") return kFree;
  return kPlan;
}

// Copies text up to each brace, then either the slot's value or the brace itself. Since the scan
// goes on behind an inserted value, a title that contains "{context}" stays as written. With x set
// to 12, "a {x} b" becomes "a 12 b": the brace is at 2 and the scan resumes at 5.
std::string fill_template(std::string_view text, const TemplateValues& values) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('{', at);
    // Leaves `at` on the first uncopied character, so the text after the last brace is appended
    // below the loop.
    if (open == std::string_view::npos) break;
    out.append(text.substr(at, open - at));
    bool replaced = false;
    for (const auto& [name, value] : values) {
      // The order of the tests matters: a match proves that the whole name fits in the text, so
      // substr cannot start past its end and throw. Requiring the closing brace keeps the name
      // "target" from matching "{targets}".
      if (text.compare(open + 1, name.size(), name) == 0 &&
          text.substr(open + 1 + name.size()).starts_with('}')) {
        out.append(value);
        // Steps over the name and its two braces.
        at = open + name.size() + 2;
        replaced = true;
        break;
      }
    }
    // Only the brace is consumed, so a slot inside a JSON object is still found: in
    // {"method":"{method}"} the first brace is copied and the second starts a slot.
    if (!replaced) {
      out.push_back('{');
      at = open + 1;
    }
  }
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

std::string plan_session_prompt(const registry::SessionRecord& record, std::string_view context) {
  const SessionTypeProfile& profile = session_type_profile(record.session_type);
  std::string target;
  // Without a key the title stands alone, whatever the profile asks for, so no quoted title trails
  // an empty key.
  if (record.key.empty()) {
    target = record.title;
  } else if (profile.target_with_title) {
    // Key DRAVO-7 with title Crash gives "DRAVO-7 «Crash»", for templates that do not show the
    // title elsewhere.
    target = record.key + " «" + record.title + "»";
  } else {
    target = record.key;
  }
  return fill_template(profile.prompt,
                       {{"target", target}, {"title", record.title}, {"context", context}});
}

// The comparison is exact, so callers lower-case the name first, as start_method_session does. The
// result points into the constant table and is not owned by the caller; null means an unknown
// method.
const MethodSpec* find_method(std::string_view name) {
  for (const auto& method : kMethods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

// Fills in two steps: target DRAVO-7 first turns the plan command into "/linear:plan DRAVO-7",
// which then enters the protocol as {first_line}. Because inserted text is not rescanned, a target
// that contains "{method}" is left alone. The triage command has no slot, so its target does not
// appear in the message.
std::string method_first_message(const MethodSpec& method, std::string_view target) {
  const std::string first_line = fill_template(method.command_line, {{"target", target}});
  // Head and body are joined before the second filling, since {first_line} is in the head and
  // {method} in a body.
  std::string protocol(kProtocolHead);
  protocol += '\n';
  protocol += method.protocol;
  return fill_template(protocol, {{"first_line", first_line}, {"method", method.name}});
}

}  // namespace kelm::desktop
