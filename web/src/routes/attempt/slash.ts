// The slash commands a message being typed can still become: while the text
// is a single word starting with "/", the agent's commands that begin with it.
import type { SlashCommand } from '../../api/conversation';

export function slashMatches(text: string, commands: readonly SlashCommand[]): SlashCommand[] {
  const m = /^\/(\S*)$/.exec(text);
  if (!m) return [];
  const typed = m[1]!.toLowerCase();
  return commands.filter((c) => c.name.replace(/^\//, '').toLowerCase().startsWith(typed));
}

// The text once a command is picked: the command and a space for its arguments.
export function withCommand(command: SlashCommand): string {
  return `/${command.name.replace(/^\//, '')} `;
}
