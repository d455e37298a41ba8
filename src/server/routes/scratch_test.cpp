/*
 * Drives the scratch routes over a live server, mixing HTTP calls with direct SQL so that stored
 * rows can be aged, spoiled or made unreachable. Most checks go through data() for successes and
 * refusal_message() for refusals; a table of raw requests covers the errors that come without the
 * envelope. The queue test changes the server's state in process, and the stream test keeps a
 * WebSocket open while other requests write and delete records.
 */
#include "server/routes/live_routes_fixture.h"

#include "db/models/scratch.h"

namespace zq::server::routes::testing {
namespace {

using namespace std::chrono_literals;
using Kind = test::WsClient::Event::Kind;
using Json = nlohmann::json;

// Request bodies rather than records: the route supplies the id, and the inner type must match the
// kind named in the path.
const Json kNotes = {{"payload", {{"type", "WORKSPACE_NOTES"}, {"data", {{"content", "n"}}}}}};
const Json kPreview = {{"payload", {{"type", "PREVIEW_SETTINGS"}, {"data", {{"url", "u"}}}}}};

// Leaves out image_ids, so a stored draft shows what the server writes back for a field that was
// not sent.
Json follow_up_body(const std::string& message) {
  return {{"payload",
           {{"type", "DRAFT_FOLLOW_UP"},
            {"data", {{"message", message}, {"executor_profile_id", {{"executor", "CLAUDE_CODE"}}}}}}}};
}

class ScratchRoutes : public LiveRoutes {
 protected:
  // The type goes into the path unchecked, which lets tests ask for kinds that do not exist.
  static std::string at(const std::string& type, const utils::Uuid& id) {
    return "/api/scratch/" + type + "/" + id.to_string();
  }
  // Uses EXPECT, so a failure is recorded and the test runs on. A body that is no JSON object
  // gives a null Json, and the caller's comparisons then fail instead of throwing.
  static Json data(const test::HttpReply& r) {
    EXPECT_EQ(r.status, 200u) << r.body;
    auto j = Json::parse(r.body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j["success"] == true) << r.body;
    return j.is_object() ? j["data"] : Json();
  }
  // Reads past the routes, over all kinds stored under the id. group_concat yields one row even
  // when nothing matches, with NULL in it; the tests read that as an empty string, meaning nothing
  // is stored.
  std::string stored_payload(const utils::Uuid& id) {
    return db::fetch_one<std::string>(state_->db.pool(), "SELECT group_concat(payload) FROM scratch WHERE id = ?", id)
        .value_or("");
  }
};

// One id is used for two kinds throughout, which shows that a record is keyed by the pair and not
// by the id alone.
TEST_F(ScratchRoutes, RecordsAreWrittenReadListedAndDeleted) {
  const auto id = utils::Uuid::new_v4();
  auto missing = call("GET", at("WORKSPACE_NOTES", id));
  EXPECT_EQ(missing.status, 400u);
  EXPECT_EQ(refusal_message(missing), "Scratch not found");

  auto created = data(call("PUT", at("WORKSPACE_NOTES", id), kNotes));
  EXPECT_EQ(created["id"], id.to_string());
  EXPECT_EQ(created["payload"], kNotes["payload"]);
  EXPECT_EQ(created["created_at"], created["updated_at"]);
  // Ages the only row so that the next PUT can prove it keeps created_at. Without this the two
  // times could be too close to tell apart.
  sql("UPDATE scratch SET created_at = '2020-01-01 00:00:00.000'");
  Json changed = kNotes;
  // The unknown key must vanish: the reply holds only the content field, and the following GET
  // returns the same record as the PUT did.
  changed["payload"]["data"] = {{"content", "m"}, {"dropped", true}};
  auto replaced = data(call("PUT", at("WORKSPACE_NOTES", id), changed));
  EXPECT_EQ(replaced["created_at"], "2020-01-01T00:00:00Z");
  EXPECT_EQ(replaced["payload"]["data"], Json({{"content", "m"}}));
  EXPECT_EQ(data(call("GET", at("WORKSPACE_NOTES", id))), replaced);

  // The same id under another kind is a new record, so this POST succeeds although the notes
  // exist.
  auto posted = data(call("POST", at("PREVIEW_SETTINGS", id), kPreview));
  EXPECT_EQ(posted["payload"]["data"]["screen_size"], nullptr) << "stored as written back";
  // A second POST for the same pair fails as an internal error, and the GET below still finds url
  // "u", not "v".
  auto again = call("POST", at("PREVIEW_SETTINGS", id), Json{{"payload", {{"type", "PREVIEW_SETTINGS"}, {"data", {{"url", "v"}}}}}});
  EXPECT_EQ(again.status, 500u);
  EXPECT_EQ(refusal_message(again), "An internal error occurred. Please try again.");
  EXPECT_EQ(data(call("GET", at("PREVIEW_SETTINGS", id)))["payload"]["data"]["url"], "u") << "POST is no upsert";

  auto all = data(call("GET", "/api/scratch"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["payload"]["type"], "PREVIEW_SETTINGS") << "newest first";

  // A successful delete carries null as its data; the notes under the same id stay, hence one
  // record left in the list.
  EXPECT_EQ(data(call("DELETE", at("PREVIEW_SETTINGS", id))), nullptr);
  auto twice = call("DELETE", at("PREVIEW_SETTINGS", id));
  EXPECT_EQ(twice.status, 400u);
  EXPECT_EQ(refusal_message(twice), "Scratch not found");
  EXPECT_EQ(data(call("GET", "/api/scratch")).size(), 1u);
}

// Refusals raised by the handlers come in the envelope, while those for a bad path, body, content
// type or method do not.
TEST_F(ScratchRoutes, RefusalsInAndOutsideTheEnvelope) {
  const auto id = utils::Uuid::new_v4();
  auto mismatch = call("PUT", at("WORKSPACE_NOTES", id), kPreview);
  EXPECT_EQ(mismatch.status, 400u);
  EXPECT_EQ(refusal_message(mismatch), "Scratch type mismatch: expected 'WORKSPACE_NOTES' but got 'PREVIEW_SETTINGS'");
  EXPECT_EQ(refusal_message(call("POST", at("WORKSPACE_NOTES", id), kPreview)),
            "Scratch type mismatch: expected 'WORKSPACE_NOTES' but got 'PREVIEW_SETTINGS'");
  EXPECT_EQ(stored_payload(id), "") << "nothing stored";

  // Rows the routes would refuse to write are inserted by hand: one whose payload names another
  // kind, one that is not JSON at all.
  sql("INSERT INTO scratch (id, scratch_type, payload) VALUES (?, 'WORKSPACE_NOTES', ?)", id,
      std::string(R"({"type":"PREVIEW_SETTINGS","data":{"url":"u"}})"));
  sql("INSERT INTO scratch (id, scratch_type, payload) VALUES (?, 'DRAFT_TASK', 'not Json')", id);
  auto stored_mismatch = call("GET", at("WORKSPACE_NOTES", id));
  EXPECT_EQ(stored_mismatch.status, 400u);
  // The message for a stored mismatch ends in a full stop, unlike the one for a mismatched
  // request, so the exact text tells the two cases apart.
  EXPECT_EQ(refusal_message(stored_mismatch),
            "Scratch type mismatch: expected 'WORKSPACE_NOTES' but got 'PREVIEW_SETTINGS'.");
  auto unreadable = call("GET", at("DRAFT_TASK", id));
  EXPECT_EQ(unreadable.status, 400u);
  EXPECT_EQ(refusal_message(unreadable), "Invalid scratch data format.");

  // Each row is sent without the call() helper, which gives control over the headers and the raw
  // body.
  struct Plain {
    const char* method;
    std::string target;
    std::optional<std::string> body;  // sent as JSON unless it is "text:…"
    unsigned status;
    const char* holds;
  } plain[] = {
      {"GET", at("draft_task", id), {}, 400, "draft_task"},
      {"PUT", "/api/scratch/DRAFT_TASK/not-a-uuid", R"({"payload":{"type":"DRAFT_TASK","data":""}})", 400, "UUID"},
      {"PUT", at("DRAFT_TASK", id), "{", 400, "JSON"},
      {"PUT", at("DRAFT_TASK", id), R"({"payload":{"type":"DRAFT_TASK"}})", 422, "payload"},
      {"POST", at("DRAFT_TASK", id), R"({"other":1})", 422, "missing field `payload`"},
      {"PUT", at("DRAFT_TASK", id), "text:x", 415, "Content-Type"},
      {"PATCH", at("DRAFT_TASK", id), {}, 405, ""},
  };
  for (const auto& c : plain) {
    test::HeaderList headers;
    std::string body;
    // Without a body no Content-Type is sent either.
    if (c.body) {
      // The marker is five characters long: "text:x" sends "x" as text/plain, which the route must
      // refuse with 415.
      const bool text = c.body->starts_with("text:");
      headers.emplace_back("Content-Type", text ? "text/plain" : "application/Json");
      body = text ? c.body->substr(5) : *c.body;
    }
    auto r = test::HttpClient(server_->port()).request(c.method, c.target, headers, body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << ": " << r.body;
    EXPECT_EQ(r.body.find("\"success\""), std::string::npos) << "outside the envelope: " << r.body;
    // An empty `holds` is found in any body, so the 405 row checks only the status and the absent
    // envelope.
    EXPECT_NE(r.body.find(c.holds), std::string::npos) << r.body;
  }

  // Renaming the table makes each query fail while the server runs on. The name is put back at the
  // end.
  sql("ALTER TABLE scratch RENAME TO scratch_gone");
  for (const char* method : {"GET", "DELETE"}) {
    auto broken = call(method, at("DRAFT_TASK", id));
    EXPECT_EQ(broken.status, 500u) << method;
    EXPECT_EQ(refusal_message(broken), "An internal error occurred. Please try again.");
  }
  EXPECT_EQ(call("GET", "/api/scratch").status, 500u);
  sql("ALTER TABLE scratch_gone RENAME TO scratch");
}

// The queue is filled directly in the shared state, with the session's id doubling as the id of
// the scratch record.
TEST_F(ScratchRoutes, AQueuedMessageLocksOnlyItsSessionsFollowUpDraft) {
  const auto session = utils::Uuid::new_v4();
  auto queued = db::models::DraftFollowUpData{"queued", executors::ExecutorProfileId{}, std::nullopt};
  state_->queued_messages->queue_message(session, queued);
  // kNotes does not fit DRAFT_FOLLOW_UP, so on its own it would be a type mismatch. Getting the
  // queue message instead shows which check runs first.
  for (const auto& body : {follow_up_body("draft"), kNotes}) {
    for (const char* method : {"PUT", "POST"}) {
      auto locked = call(method, at("DRAFT_FOLLOW_UP", session), body);
      EXPECT_EQ(locked.status, 400u);
      EXPECT_EQ(refusal_message(locked), "Cannot edit scratch while a message is queued") << "before the kind check";
    }
  }
  EXPECT_EQ(stored_payload(session), "");
  // Another kind under the same id stays writable while the message waits.
  EXPECT_EQ(data(call("PUT", at("WORKSPACE_NOTES", session), kNotes))["payload"], kNotes["payload"]);

  // Taking the message empties the queue and so lifts the lock; the same PUT that was refused
  // above now succeeds.
  ASSERT_TRUE(state_->queued_messages->take_queued(session));
  auto draft = data(call("PUT", at("DRAFT_FOLLOW_UP", session), follow_up_body("draft")));
  EXPECT_EQ(draft["payload"]["data"]["image_ids"], nullptr);
  EXPECT_EQ(draft["payload"]["data"]["message"], "draft");
}

// Frames arrive in order, so a write that should stay silent is proved silent by what the next
// frame holds.
TEST_F(ScratchRoutes, TheStreamFollowsOneRecord) {
  const auto id = utils::Uuid::new_v4();
  const std::string path = at("WORKSPACE_NOTES", id) + "/stream/ws";
  EXPECT_EQ(call("GET", path).status, 400u) << "a plain GET is no upgrade";
  // A complete set of upgrade headers gets the plain client past the upgrade check, so that the
  // bad kind in the path is what gets refused.
  const test::HeaderList upgrade = {{"Connection", "Upgrade"},
                                    {"Upgrade", "websocket"},
                                    {"Sec-WebSocket-Version", "13"},
                                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}};
  auto bad_kind = test::HttpClient(server_->port()).get("/api/scratch/notes/" + id.to_string() + "/stream/ws", upgrade);
  EXPECT_EQ(bad_kind.status, 400u);
  EXPECT_NE(bad_kind.body.find("notes"), std::string::npos) << "the path is read after the upgrade check";

  auto ws = test::WsClient::connect(server_->port(), path);
  ASSERT_TRUE(ws) << ws.error().status;
  // With no record stored the snapshot is a replace with null, and Ready follows it as a separate
  // message.
  EXPECT_EQ(next_text(*ws), R"({"JsonPatch":[{"op":"replace","path":"/scratch","value":null}]})");
  EXPECT_EQ(next_text(*ws), R"({"Ready":true})");
  // Text from the client must neither end the stream nor draw a reply; the frames below still come
  // as expected.
  ws->send_text("ignored");

  // Neither write may reach this stream: the first differs in kind, the second in id.
  data(call("PUT", at("PREVIEW_SETTINGS", id), kPreview));
  data(call("PUT", at("WORKSPACE_NOTES", utils::Uuid::new_v4()), kNotes));
  auto created = data(call("PUT", at("WORKSPACE_NOTES", id), kNotes));
  auto add = first_op(next_text(*ws));
  EXPECT_EQ(add["op"], "add") << "the other kind and the other id sent nothing";
  EXPECT_EQ(add["path"], "/scratch");
  EXPECT_EQ(add["value"], created);
  // The second PUT of the same record arrives as replace, where the first came as add.
  auto replaced = data(call("PUT", at("WORKSPACE_NOTES", id), kNotes));
  auto replace = first_op(next_text(*ws));
  EXPECT_EQ(replace["op"], "replace");
  EXPECT_EQ(replace["value"], replaced);
  // Deleted first on purpose: if the other kind leaked into the stream, its frame would come
  // before the one expected below.
  data(call("DELETE", at("PREVIEW_SETTINGS", id)));
  data(call("DELETE", at("WORKSPACE_NOTES", id)));
  EXPECT_EQ(next_text(*ws), R"({"JsonPatch":[{"op":"replace","path":"/scratch","value":{"id":")" + id.to_string() +
                                R"(","payload":{"type":"WORKSPACE_NOTES"},"deleted":true}}]})");
  // The wait must outlast the server's heartbeat interval, or no ping would be seen.
  auto ping = ws->next(10s);
  EXPECT_EQ(ping.kind, Kind::ping) << "after a quiet heartbeat";
  EXPECT_TRUE(ping.data.empty());

  // Stored again before the second client connects, so that its first frame is a full record
  // instead of null.
  data(call("PUT", at("WORKSPACE_NOTES", id), kNotes));
  auto late = test::WsClient::connect(server_->port(), path);
  ASSERT_TRUE(late);
  auto snapshot = first_op(next_text(*late));
  EXPECT_EQ(snapshot["op"], "replace");
  EXPECT_EQ(snapshot["value"]["payload"], kNotes["payload"]) << "a stored record opens the stream";
}

}  // namespace
}  // namespace zq::server::routes::testing
