// The profiles document as the agents screen edits it: agent → variant →
// {AGENT: settings}. Pure helpers, so the editor's changes are plain copies.

export type AgentSettings = Record<string, unknown>;
export type ProfilesDoc = { executors: Record<string, Record<string, Record<string, AgentSettings>>> } & Record<
  string,
  unknown
>;

export function parseProfiles(text: string): ProfilesDoc | null {
  try {
    const doc = JSON.parse(text) as ProfilesDoc;
    return doc && typeof doc === 'object' && doc.executors && typeof doc.executors === 'object' ? doc : null;
  } catch {
    return null;
  }
}

export function variantsOf(doc: ProfilesDoc, agent: string): string[] {
  const names = Object.keys(doc.executors[agent] ?? {});
  return names.sort((a, b) => (a === 'DEFAULT' ? -1 : b === 'DEFAULT' ? 1 : a.localeCompare(b)));
}

// The agent's own settings inside a variant (the variant is {AGENT: settings}).
export function settingsOf(doc: ProfilesDoc, agent: string, variant: string): AgentSettings {
  const entry = doc.executors[agent]?.[variant] ?? {};
  return (entry[agent] ?? Object.values(entry)[0] ?? {}) as AgentSettings;
}

export function withSettings(doc: ProfilesDoc, agent: string, variant: string, settings: AgentSettings): ProfilesDoc {
  return {
    ...doc,
    executors: { ...doc.executors, [agent]: { ...doc.executors[agent], [variant]: { [agent]: settings } } },
  };
}

export function withoutVariant(doc: ProfilesDoc, agent: string, variant: string): ProfilesDoc {
  const variants = { ...doc.executors[agent] };
  delete variants[variant];
  return { ...doc, executors: { ...doc.executors, [agent]: variants } };
}

// A typed value: JSON when it reads as JSON, the text itself otherwise.
export function valueOf(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}
