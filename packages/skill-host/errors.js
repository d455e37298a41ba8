// Errors the application tells apart by their JSON-RPC code: a request naming
// what is not there (a tool, an execution, a skill's database) and one whose
// parameters cannot be used. Any other failure answers the generic -32000.
"use strict";

const NOT_FOUND = -32004;
const INVALID_PARAMS = -32602;
const METHOD_NOT_FOUND = -32601;

function withCode(message, code) {
  return Object.assign(new Error(message), { code });
}

const notFound = (message) => withCode(message, NOT_FOUND);
const invalidParams = (message) => withCode(message, INVALID_PARAMS);
const methodNotFound = (message) => withCode(message, METHOD_NOT_FOUND);

// The code an answer carries for a thrown value.
function codeOf(e) {
  const code = e && e.code;
  return code === NOT_FOUND || code === INVALID_PARAMS || code === METHOD_NOT_FOUND ? code : -32000;
}

module.exports = { notFound, invalidParams, methodNotFound, codeOf };
