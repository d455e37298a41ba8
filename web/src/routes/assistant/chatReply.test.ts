import { describe, expect, it } from 'vitest';
import { readChatAnswer } from './chatReply';

describe('readChatAnswer', () => {
  it.each([
    ['a fenced block', 'Sure.\n```json\n{"message":"Hello","actions":[]}\n```\n', 'Hello'],
    ['bare JSON', ' {"message":"Hi there"} ', 'Hi there'],
    ['plain text', 'No JSON at all.', 'No JSON at all.'],
    ['JSON without a message', '{"text":"x"}', '{"text":"x"}'],
    ['a broken block', '```json\n{"message":\n```', '```json\n{"message":\n```'],
  ])('reads %s', (_, text, message) => {
    expect(readChatAnswer(text).message).toBe(message);
  });

  it('keeps only the actions it can carry out', () => {
    const answer = readChatAnswer(
      JSON.stringify({
        message: 'Done',
        actions: [
          { type: 'create_assistant', data: { name: 'Reviewer', goal: 'Review' } },
          { type: 'create_assistant', data: { name: '' } },
          { type: 'create_schedule', data: { assistant_name: 'Reviewer', name: 'Daily', schedule_kind: 'cron', schedule_value: '0 9 * * *' } },
          { type: 'create_schedule', data: { assistant_name: 'Reviewer', name: 'Bad', schedule_kind: 'hourly', schedule_value: '1' } },
          { type: 'delete_everything', data: {} },
          'nonsense',
        ],
      }),
    );
    expect(answer.actions.map((a) => `${a.type}:${a.data.name}`)).toEqual([
      'create_assistant:Reviewer',
      'create_schedule:Daily',
    ]);
  });
});
