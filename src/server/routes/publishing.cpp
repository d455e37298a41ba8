#include "server/routes/publishing.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "db/models/skill_publication.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"

namespace zq::server::routes::publishing {

using boost::asio::awaitable;
using db::models::SkillPublication;

namespace {

// A failed write answers with the database's own text, as the workflow's
// routes do; a failed lookup with the generic message.
ApiError publishing_write_error(const db::DbError& e) { return ApiError::internal(e.message()); }

std::expected<std::string, http::Response> publishing_param(const http::Request& req, std::string_view name) {
  return http::path_text(req, name);
}

awaitable<http::Response> publishing_write(std::function<std::expected<void, db::DbError>()> work) {
  auto op = blocking(std::move(work));
  auto done = co_await std::move(op);
  if (!done) co_return publishing_write_error(done.error()).into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> create_draft(const AppState& state, http::Request& req) {
  auto skill_id = publishing_param(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&state, skill_id = *skill_id]() -> std::expected<SkillPublication, db::DbError> {
    auto newest = SkillPublication::find_by_skill_id(state.db.pool(), skill_id);
    if (!newest) return std::unexpected(newest.error());
    // A review still open keeps its one record.
    if (*newest && ((*newest)->status == "draft" || (*newest)->status == "submitted" ||
                    (*newest)->status == "building"))
      return std::move(**newest);
    return SkillPublication::create_draft(state.db.pool(), skill_id);
  });
  auto draft = co_await std::move(op);
  if (!draft) co_return publishing_write_error(draft.error()).into_response();
  co_return ok(std::move(*draft));
}

awaitable<http::Response> get_publication_by_skill(const AppState& state, http::Request& req) {
  auto skill_id = publishing_param(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&state, id = *skill_id] { return SkillPublication::find_by_skill_id(state.db.pool(), id); });
  auto found = co_await std::move(op);
  if (!found) co_return ApiError(found.error()).into_response();
  co_return ok(std::move(*found));
}

awaitable<http::Response> get_publication(const AppState& state, http::Request& req) {
  auto id = publishing_param(req, "pub_id");
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return SkillPublication::find_by_id(state.db.pool(), id); });
  auto found = co_await std::move(op);
  if (!found) co_return ApiError(found.error()).into_response();
  co_return ok(std::move(*found));
}

awaitable<http::Response> update_draft(const AppState& state, http::Request& req) {
  auto id = publishing_param(req, "pub_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::UpsertSkillPublication>(req);
  if (!body) co_return std::move(body.error());
  auto writing = publishing_write([&state, id = *id, b = *body] { return SkillPublication::update(state.db.pool(), id, b); });
  co_return co_await std::move(writing);
}

awaitable<http::Response> set_git_info(const AppState& state, http::Request& req) {
  auto id = publishing_param(req, "pub_id");
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::SetGitInfoPayload>(req);
  if (!body) co_return std::move(body.error());
  auto writing =
      publishing_write([&state, id = *id, b = *body] { return SkillPublication::set_git_info(state.db.pool(), id, b); });
  co_return co_await std::move(writing);
}

awaitable<http::Response> delete_publication(const AppState& state, http::Request& req) {
  auto id = publishing_param(req, "pub_id");
  if (!id) co_return std::move(id.error());
  auto writing = publishing_write([&state, id = *id] { return SkillPublication::delete_(state.db.pool(), id); });
  co_return co_await std::move(writing);
}

// A guarded change: the publication read, its status checked, then the
// change (two statements, no transaction).
using PublishingLookup = std::function<std::expected<std::optional<SkillPublication>, db::DbError>()>;
using PublishingChange = std::function<std::expected<void, db::DbError>(const SkillPublication&)>;

awaitable<http::Response> publishing_transition(PublishingLookup lookup, std::vector<std::string_view> allowed,
                                                std::string refusal, PublishingChange change) {
  auto finding = blocking(std::move(lookup));
  auto found = co_await std::move(finding);
  if (!found) co_return ApiError(found.error()).into_response();
  if (!*found) co_return ApiError::bad_request("Publication not found").into_response();
  const SkillPublication publication = std::move(**found);
  if (std::find(allowed.begin(), allowed.end(), publication.status) == allowed.end())
    co_return ApiError::bad_request(refusal).into_response();
  auto writing = publishing_write([change = std::move(change), publication] { return change(publication); });
  co_return co_await std::move(writing);
}

awaitable<http::Response> submit_publication(const AppState& state, http::Request& req) {
  auto id = publishing_param(req, "pub_id");
  if (!id) co_return std::move(id.error());
  auto moving = publishing_transition(
      [&state, id = *id] { return SkillPublication::find_by_id(state.db.pool(), id); }, {"draft", "rejected"},
      "Only draft or rejected publications can be submitted",
      [&state](const SkillPublication& p) { return SkillPublication::update_status(state.db.pool(), p.id, "submitted"); });
  co_return co_await std::move(moving);
}

awaitable<http::Response> approve_publication(const AppState& state, http::Request& req) {
  auto body = http::json_body<ApprovePayload>(req);
  if (!body) co_return std::move(body.error());
  auto moving = publishing_transition(
      [&state, skill = body->skill_id] { return SkillPublication::find_by_skill_id(state.db.pool(), skill); },
      {"submitted"}, "Only submitted publications can be approved",
      [&state](const SkillPublication& p) { return SkillPublication::update_status(state.db.pool(), p.id, "published"); });
  co_return co_await std::move(moving);
}

awaitable<http::Response> reject_publication(const AppState& state, http::Request& req) {
  auto body = http::json_body<RejectPayload>(req);
  if (!body) co_return std::move(body.error());
  auto moving = publishing_transition(
      [&state, skill = body->skill_id] { return SkillPublication::find_by_skill_id(state.db.pool(), skill); },
      {"submitted"}, "Only submitted publications can be rejected",
      [&state, reason = body->reason](const SkillPublication& p) {
        return SkillPublication::reject(state.db.pool(), p.id, reason);
      });
  co_return co_await std::move(moving);
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router p;
  // Fixed segments first: "approve", "reject" and "skill" are never publication ids.
  p.post("/skill/{skill_id}/draft", bind<create_draft>(state));
  p.get("/skill/{skill_id}", bind<get_publication_by_skill>(state));
  p.get("/skill/{skill_id}/review-status", bind<get_publication_by_skill>(state));
  p.post("/approve", bind<approve_publication>(state));
  p.post("/reject", bind<reject_publication>(state));
  p.get("/{pub_id}", bind<get_publication>(state))
      .put("/{pub_id}", bind<update_draft>(state))
      .del("/{pub_id}", bind<delete_publication>(state));
  p.post("/{pub_id}/submit", bind<submit_publication>(state));
  p.post("/{pub_id}/git-info", bind<set_git_info>(state));
  http::Router r;
  r.nest("/publishing", std::move(p));
  return r;
}

}  // namespace zq::server::routes::publishing
