"""Training of the kit's small classifiers: softmax networks on gray images (uint8 tensors of
N x 1 x H x W) with their class labels, Adam with a one-cycle schedule, and polarity and contrast
augmentation."""

import torch
import torch.nn.functional as F

import training


def train(model, x, y, steps, batch, classes):
    """Trains the model in place and leaves it in evaluation mode; prints the loss as it goes."""

    def batch_loss():
        index = torch.randint(0, len(x), (batch,))
        inputs = x[index].float() / 255.0
        # Polarity and contrast augmentation.
        flip = (torch.rand(batch, 1, 1, 1) < 0.3).float()
        inputs = inputs * (1 - flip) + (1 - inputs) * flip
        contrast = 0.5 + 0.5 * torch.rand(batch, 1, 1, 1)
        inputs = 0.5 + (inputs - 0.5) * contrast
        output = model(inputs).view(batch, classes)
        return F.nll_loss(torch.log(output + 1e-7), y[index])

    training.fit(model, steps, 3e-3, batch_loss, 100)
