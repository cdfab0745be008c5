export const label = 'fixture ready';
