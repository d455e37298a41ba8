#!/usr/bin/env python3
"""Cuts the Codex app server's own JSON Schema down to the messages Zelqo and
the fake agent exchange, as the fixtures beside this script.

    npm install --ignore-scripts @openai/codex@<version>   (into a scratch directory)
    codex app-server generate-json-schema --out <dir>
    subset.py <dir>/codex_app_server_protocol.schemas.json <version> <version>.json

The result names the variants of the requests each way, the notifications
and the answers by method; "definitions" holds what they refer to, named by
their path in the bundle ("v2.Thread")."""
import json
import sys

CONVERSATION = {
    "client": ["initialize", "getAuthStatus", "newConversation", "resumeConversation", "addConversationListener",
               "sendUserMessage", "review/start", "thread/compact/start", "mcpServerStatus/list"],
    "server_requests": ["execCommandApproval", "applyPatchApproval"],
    "notifications": ["sessionConfigured"],
    "responses": {"initialize": "InitializeResponse", "getAuthStatus": "GetAuthStatusResponse",
                  "newConversation": "NewConversationResponse", "resumeConversation": "ResumeConversationResponse",
                  "addConversationListener": "AddConversationSubscriptionResponse",
                  "sendUserMessage": "SendUserMessageResponse", "execCommandApproval": "ExecCommandApprovalResponse",
                  "applyPatchApproval": "ApplyPatchApprovalResponse"},
}
THREAD = {
    "client": ["initialize", "account/read", "thread/start", "thread/fork", "thread/resume", "turn/start",
               "review/start", "thread/compact/start", "mcpServerStatus/list"],
    "server_requests": ["item/commandExecution/requestApproval", "item/fileChange/requestApproval"],
    "notifications": ["thread/started", "turn/started", "turn/completed", "item/started", "item/completed",
                      "item/agentMessage/delta", "item/reasoning/summaryTextDelta",
                      "item/commandExecution/outputDelta", "turn/plan/updated", "thread/tokenUsage/updated", "error"],
    "responses": {"initialize": "InitializeResponse", "account/read": "GetAccountResponse",
                  "thread/start": "ThreadStartResponse", "thread/fork": "ThreadForkResponse",
                  "thread/resume": "ThreadResumeResponse", "turn/start": "TurnStartResponse",
                  "review/start": "ReviewStartResponse", "thread/compact/start": "ThreadCompactStartResponse",
                  "mcpServerStatus/list": "ListMcpServerStatusResponse",
                  "item/commandExecution/requestApproval": "CommandExecutionRequestApprovalResponse",
                  "item/fileChange/requestApproval": "FileChangeRequestApprovalResponse"},
}


def ref_name(ref):
    return ".".join(ref[2:].split("/")[1:])


def local_refs(value):
    if isinstance(value, dict):
        return {k: ("#/definitions/" + ref_name(v) if k == "$ref" else local_refs(v)) for k, v in value.items()}
    if isinstance(value, list):
        return [local_refs(v) for v in value]
    return value


def main():
    bundle = json.load(open(sys.argv[1]))
    version = sys.argv[2]
    major, minor = (int(p) for p in version.split(".")[:2])
    spec = THREAD if (major, minor) >= (0, 105) else CONVERSATION
    definitions = bundle["definitions"]

    def variants(union, methods):
        return {alt["properties"]["method"]["enum"][0]: alt for alt in definitions[union]["oneOf"]
                if alt["properties"]["method"]["enum"][0] in methods}

    out = {"client_requests": variants("ClientRequest", spec["client"]),
           "server_requests": variants("ServerRequest", spec["server_requests"]),
           "server_notifications": variants("ServerNotification", spec["notifications"]),
           "responses": {}}
    for method, name in spec["responses"].items():
        path = name if name in definitions else "v2/" + name
        out["responses"][method] = {"$ref": "#/definitions/" + path}
    kept = {}

    def walk(value):
        if isinstance(value, dict):
            if "$ref" in value and ref_name(value["$ref"]) not in kept:
                target = definitions
                for part in value["$ref"][2:].split("/")[1:]:
                    target = target[part]
                kept[ref_name(value["$ref"])] = target
                walk(target)
            for v in value.values():
                walk(v)
        elif isinstance(value, list):
            for v in value:
                walk(v)

    walk(out)
    out = {k: local_refs(v) for k, v in out.items()}
    out["definitions"] = local_refs(kept)
    with open(sys.argv[3], "w") as f:
        json.dump(out, f, sort_keys=True, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
