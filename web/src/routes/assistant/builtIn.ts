import type { Assistant } from '../../api/assistant';

// Zelqo itself, which the chat talks to; it is not one of the user's assistants.
export function isBuiltIn(a: Pick<Assistant, 'name'>): boolean {
  return a.name === '__zelqo_agent__' || a.name === '__chief_agent__';
}
