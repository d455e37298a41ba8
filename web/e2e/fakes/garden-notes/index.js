// A skill for the browser tests: one tool, and a page under ui/.
module.exports.register = (api) => {
  api.registerTool({
    name: 'garden_note',
    description: 'Returns the note kept for a bed.',
    execute: async (params) => ({ note: `Bed ${params.bed ?? '?'} is planted.` }),
  });
};
